#!/usr/bin/env node
// The electronic data sheets `kestrel-cli od-scan --eds` writes, read by another CANopen
// stack (the npm `canopen` package, installed by ./dev into the build folder, version pinned
// by package-lock.json):
//   1. its EDS loader takes the file of each scanned demo transmitter without complaint, and
//      every entry of the scan report is there with the value read, and nothing more;
//   2. a node of that stack serving the file on a virtualcan bus is scanned again by
//      kestrel-cli (through the QtSerialBus driver) and gives the same report.
// Usage: check_eds.js KESTREL_CLI QTCAN_DRIVER NODE_MODULES WORK_DIR
'use strict';

const assert = require('assert');
const {execFile} = require('child_process');
const fs = require('fs');
const Module = require('module');
const net = require('net');
const path = require('path');

const [cli, qtcan, modules, work] = process.argv.slice(2).map((arg) => path.resolve(arg));
if (!work) {
    console.error('usage: check_eds.js KESTREL_CLI QTCAN_DRIVER NODE_MODULES WORK_DIR');
    process.exit(2);
}
if (!fs.existsSync(path.join(modules, 'canopen'))) {
    console.error(`the npm package canopen is not installed in ${modules}: run ./dev test (it installs it once)`);
    process.exit(1);
}
// The package's CRC module is a native addon that ./dev does not build (--ignore-scripts):
// it serves SDO block transfers only, which neither the loader nor an expedited scan uses.
const load = Module._load;
Module._load = function(request, ...rest) {
    if (request === 'node-crc')
        return {crc : () => { throw new Error('CRC: SDO block transfers are not part of this check'); }};
    return load.call(this, request, ...rest);
};
const {Device, Eds} = require(path.join(modules, 'canopen'));

fs.mkdirSync(work, {recursive : true});
const environment = {
    ...process.env,
    XDG_DATA_HOME : work,
    LC_ALL : 'C'
};

function run(args)
{
    return new Promise((resolve) => {
        execFile(cli, args, {env : environment, maxBuffer : 64 << 20},
                 (error, stdout, stderr) => { resolve({code : error ? error.code : 0, stdout, stderr}); });
    });
}

// The entry lines of a scan report: index, subindex, value (hexadecimal), ... by "index/sub".
function reportEntries(report)
{
    const entries = new Map();
    for (const line of report.split('\n')) {
        const fields = line.split('\t');
        if (fields.length === 7 && /^[0-9A-F]{4}$/.test(fields[0]))
            entries.set(`${fields[0]}/${fields[1]}`, {line, value : parseInt(fields[2], 16)});
    }
    return entries;
}

// What the loader holds of an entry, as the 32-bit value the scan showed.
function valueOf(object)
{
    const raw = object.raw;
    let value = 0;
    for (let i = raw.length - 1; i >= 0; --i)
        value = value * 256 + raw[i];
    return value;
}

function loadedEntries(eds)
{
    const entries = new Map();
    const key = (index, sub) =>
        `${index.toString(16).toUpperCase().padStart(4, '0')}/${sub.toString(16).toUpperCase().padStart(2, '0')}`;
    for (const object of eds.values()) {
        if (object.subNumber) {
            for (let sub = 0; sub <= 255; ++sub) {
                const entry = object.at(sub);
                if (entry)
                    entries.set(key(object.index, sub), {object : entry, value : valueOf(entry)});
            }
        } else {
            entries.set(key(object.index, 0), {object, value : valueOf(object)});
        }
    }
    return entries;
}

// The other stack answers an upload of any subindex of a variable with its value; CiA 301
// wants the abort "sub-index does not exist", which the transmitters give, so the bus answers
// that in its place. True when it did.
function refuseSubindexOfVariable(device, frame)
{
    const d = frame.data;
    if (frame.id !== 0x600 + device.id || d.length !== 8 || d[0] !== 0x40 || d[3] === 0)
        return false;
    const object = device.eds.getEntry(d.readUInt16LE(1));
    if (!object || object.subNumber)
        return false;
    const abort = Buffer.from([ 0x80, d[1], d[2], d[3], 0x11, 0x00, 0x09, 0x06 ]);
    setImmediate(() => device.emit('message', {id : 0x580 + device.id, data : abort, len : 8}));
    return true;
}

// A virtualcan bus (QtSerialBus's line protocol: "connect:can0", "can0:<id>#<flags>#<hex>" in,
// "<id>#<flags>#<hex>" out) with one node of the other stack on it.
function serve(device)
{
    const clients = new Set();
    const server = net.createServer((socket) => {
        socket.setNoDelay(true);
        clients.add(socket);
        let pending = '';
        socket.on('data', (chunk) => {
            pending += chunk.toString('latin1');
            let end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const line = pending.slice(0, end).trim();
                pending = pending.slice(end + 1);
                const colon = line.indexOf(':');
                if (line.startsWith('connect:') || line.startsWith('disconnect:') || colon < 0)
                    continue;
                const [id, flags, data] = line.slice(colon + 1).split('#');
                if (flags.includes('R') || flags.includes('X'))
                    continue;
                const frame = {id : parseInt(id, 10), data : Buffer.from(data, 'hex'), len : data.length / 2};
                if (!refuseSubindexOfVariable(device, frame))
                    device.receive(frame);
            }
        });
        socket.on('close', () => clients.delete(socket));
        socket.on('error', () => clients.delete(socket));
    });
    device.on('message', (message) => {
        const text = `${message.id}##${Buffer.from(message.data).toString('hex')}\n`;
        for (const socket of clients)
            socket.write(text);
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Transmitters whose serial numbers are four printable bytes ("DCBA", "A;BC"): numbers in the
// data sheet all the same, which the loader reads back as the scan read them.
const printableSerials = path.join(work, 'printable-serials.ini');
fs.writeFileSync(printableSerials, '[one]\nkind = 5120\nnode = 9\nserial = 1094861636\n\n' +
                                       '[two]\nkind = NA2X\nnode = 10\nserial = 1128414017\n');

const demoNodes = [
    {node : 1, ranges : '1,2-5,6'}, // K5120, every range but the empty ones
    {node : 3, ranges : '1,6'}, // N-A2
    {node : 4, ranges : '1,6'}, // K-6*
    {node : 2, ranges : '1'}, // N-A1
    {node : 9, ranges : '1', bus : printableSerials},
    {node : 10, ranges : '1,6', bus : printableSerials},
];

async function checkNode({node, ranges, bus})
{
    const file = path.join(work, `node${node}.eds`);
    const first = await run([
        '--simulate', '--option', 'Deterministic=1', ...(bus ? [ '--option', `Bus=${bus}` ] : []), '--node', String(node),
        'od-scan', '--ranges', ranges, '--eds', file
    ]);
    assert.strictEqual(first.code, 0, `scan of node ${node}: ${first.stderr}`);
    const scanned = reportEntries(first.stdout);
    assert.ok(scanned.size > 10, `node ${node}: only ${scanned.size} entries`);

    // 1. The loader takes it and finds the scan's values, nothing else.
    const eds = Eds.fromFile(file);
    const loaded = loadedEntries(eds);
    for (const [key, entry] of scanned) {
        assert.ok(loaded.has(key), `node ${node}: ${key} of the report is not in the EDS`);
        assert.strictEqual(loaded.get(key).value, entry.value, `node ${node}: ${key}`);
        assert.strictEqual(loaded.get(key).object.accessType, 'ro', `node ${node}: ${key}`);
    }
    assert.deepStrictEqual([...loaded.keys() ].sort(), [...scanned.keys() ].sort(), `node ${node}: entries`);
    const identity = (sub) => scanned.get(`1018/0${sub}`).value;
    assert.strictEqual(parseInt(eds.vendorNumber), identity(1), `node ${node}: vendor`);
    assert.strictEqual(parseInt(eds.productNumber), identity(2), `node ${node}: product`);
    assert.strictEqual(parseInt(eds.revisionNumber), identity(3), `node ${node}: revision`);
    assert.deepStrictEqual(eds.baudRates, [ 20000, 50000, 125000, 250000, 500000, 800000, 1000000 ]);
    assert.strictEqual(eds.fileName, `node${node}.eds`);

    // 2. A node of the other stack serving the file gives the same report.
    const served = Eds.fromFile(file);
    const hasSdoServer = served.getSdoServerParameters().length > 0;
    if (!hasSdoServer) // the other stack answers SDO only through the server parameter object
        served.addSdoServerParameter(0, 0x580 + node, 0x600 + node);
    const device = new Device({eds : served, id : node});
    const server = await serve(device);
    device.start();
    const second = await run([
        '--driver', qtcan, '--option', 'Plugin=virtualcan', '--option',
        `Interface=tcp://127.0.0.1:${server.address().port}/can0`, '--node', String(node), 'od-scan', '--ranges',
        ranges, '--eds', path.join(work, `node${node}-again.eds`)
    ]);
    device.stop();
    server.close();
    assert.strictEqual(second.code, 0, `scan of the served node ${node}: ${second.stderr}`);
    const rescanned = reportEntries(second.stdout);
    if (!hasSdoServer)
        for (const key of [...rescanned.keys()].filter((k) => k.startsWith('1200/')))
            rescanned.delete(key);
    assert.deepStrictEqual([...rescanned.values() ].map((e) => e.line), [...scanned.values() ].map((e) => e.line),
                           `node ${node}: the served node's report`);
    console.log(`node ${node}: ${scanned.size} entries loaded by canopen and served back alike`);
}

// A scan that fails or misses the objects every device has writes no data sheet: the file
// there stays as it was.
async function checkRefusedScans()
{
    const kept = path.join(work, 'kept.eds');
    fs.writeFileSync(kept, '[FileInfo]\r\nFileName=kept.eds\r\n');
    for (const args of [ [ '--node', '99', '--timeout', '5', 'od-scan', '--ranges', '1' ], [ '--node', '3', 'od-scan', '--ranges', '6' ] ]) {
        const result = await run([ '--simulate', '--option', 'Deterministic=1', ...args, '--eds', kept ]);
        assert.strictEqual(result.code, 1, `${args.join(' ')}: ${result.stderr}`);
        assert.match(result.stderr, /no EDS written/, args.join(' '));
        assert.strictEqual(fs.readFileSync(kept, 'latin1'), '[FileInfo]\r\nFileName=kept.eds\r\n', args.join(' '));
    }
    console.log('failed and partial scans: no EDS, the old file kept');
}

(async () => {
    for (const demo of demoNodes)
        await checkNode(demo);
    await checkRefusedScans();
})().catch((error) => {
    console.error(error.message || error);
    process.exit(1);
});
