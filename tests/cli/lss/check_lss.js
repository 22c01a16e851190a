#!/usr/bin/env node
// The layer setting services checked against another CANopen stack (the npm `canopen` package,
// installed by ./dev into the build folder, version pinned by tests/cli/eds/package-lock.json):
//   1. kestrel-cli's LSS master (`lss scan`, `lss assign`) against three of its LSS slaves
//      without node-ID on one virtualcan bus;
//   2. its LSS master (fastscan, configureNodeId, storeConfiguration) against three simulated
//      transmitters without node-ID served by kestrel-sim; what it stored is there after a
//      restart of the simulator from its state file.
// Usage: check_lss.js KESTREL_CLI KESTREL_SIM QTCAN_DRIVER NODE_MODULES WORK_DIR
'use strict';

const assert = require('assert');
const {execFile, spawn} = require('child_process');
const fs = require('fs');
const Module = require('module');
const net = require('net');
const path = require('path');

const [cli, sim, qtcan, modules, work] = process.argv.slice(2).map((arg) => path.resolve(arg));
if (!work) {
    console.error('usage: check_lss.js KESTREL_CLI KESTREL_SIM QTCAN_DRIVER NODE_MODULES WORK_DIR');
    process.exit(2);
}
if (!fs.existsSync(path.join(modules, 'canopen'))) {
    console.error(`the npm package canopen is not installed in ${modules}: run ./dev test (it installs it once)`);
    process.exit(1);
}
// The package's CRC module is a native addon that ./dev does not build; LSS does not use it.
const load = Module._load;
Module._load = function(request, ...rest) {
    if (request === 'node-crc')
        return {crc : () => { throw new Error('CRC: not part of this check'); }};
    return load.call(this, request, ...rest);
};
const {Device, Eds} = require(path.join(modules, 'canopen'));
const {LssMode} = require(path.join(modules, 'canopen', 'source', 'protocol', 'lss'));

fs.rmSync(work, {recursive : true, force : true});
fs.mkdirSync(work, {recursive : true});
const environment = {
    ...process.env,
    XDG_DATA_HOME : work,
    LC_ALL : 'C'
};

function run(program, args)
{
    return new Promise((resolve) => {
        execFile(program, args, {env : environment, maxBuffer : 64 << 20, timeout : 120000},
                 (error, stdout, stderr) => { resolve({code : error ? error.code : 0, stdout, stderr}); });
    });
}

function freePort()
{
    return new Promise((resolve) => {
        const probe = net.createServer();
        probe.listen(0, '127.0.0.1', () => {
            const port = probe.address().port;
            probe.close(() => resolve(port));
        });
    });
}

const parseLine = (text) => {
    const [id, flags, data] = text.split('#');
    return {id : parseInt(id, 10), flags, data : Buffer.from(data || '', 'hex')};
};

// --- 1. our master, their slaves ------------------------------------------------------------

const slaveIdentities = [
    {vendorId : 0x164, productCode : 5120, revisionNumber : 0x00020000, serialNumber : 4000003},
    {vendorId : 0x164, productCode : 5120, revisionNumber : 0x00020000, serialNumber : 4000001},
    {vendorId : 0x47, productCode : 1002, revisionNumber : 0x00010002, serialNumber : 9},
];

function slave(identity)
{
    const eds = new Eds({lssSupported : true});
    eds.setIdentity(identity, {saveDefault : true});
    // Without a node-ID only its LSS slave runs; the rest starts once it has one and is back in
    // waiting state. Its SDO server answers on the COB-IDs of its 0x1200 entry: one per node-ID.
    const device = new Device({eds, enableLss : true});
    device.lss.on('changeDeviceId', (id) => {
        if (id >= 1 && id <= 127 && !eds.getSdoServerParameters().some((p) => p.cobIdRx === 0x600 + id))
            eds.addSdoServerParameter(0, 0x580 + id, 0x600 + id);
    });
    device.lss.on('changeMode', (mode) => {
        if (mode === LssMode.OPERATION && device.id && !device.nmt.started)
            device.start();
    });
    return device;
}

// A virtualcan bus (QtSerialBus's line protocol) with the other stack's slaves on it. Frames the
// slaves send in one turn of the event loop that are alike go out as one, as on a wire where
// identical frames started together are one frame.
function serveSlaves(devices)
{
    const clients = new Set();
    let batch = [];
    const flush = () => {
        const seen = new Set();
        for (const message of batch) {
            const text = `${message.id}##${Buffer.from(message.data).toString('hex')}\n`;
            if (seen.has(text))
                continue;
            seen.add(text);
            for (const socket of clients)
                socket.write(text);
        }
        batch = [];
    };
    for (const device of devices) {
        device.on('message', (message) => {
            if (batch.length === 0)
                setImmediate(flush);
            batch.push(message);
        });
        // A node that restarts says so (the other stack leaves the boot-up message to its user).
        device.nmt.on('reset', () => {
            setImmediate(() => device.emit('message', {id : 0x700 + device.id, data : Buffer.from([ 0 ])}));
        });
    }
    const deliver = (frame) => {
        for (const device of devices) {
            // CiA 305 lets only slaves without node-ID in waiting state answer Fastscan; the
            // other stack's slave answers it in any state, so the bus keeps the others from it.
            const fastscan = frame.id === 0x7E5 && frame.data[0] === 0x51;
            if (fastscan && (device.lss.mode === LssMode.CONFIGURATION || device.id !== undefined))
                continue;
            device.receive(frame);
        }
    };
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
                const frame = parseLine(line.slice(colon + 1));
                if (!frame.flags.includes('R') && !frame.flags.includes('X'))
                    deliver(frame);
            }
        });
        socket.on('close', () => clients.delete(socket));
        socket.on('error', () => clients.delete(socket));
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function ourMasterTheirSlaves()
{
    const devices = slaveIdentities.map(slave);
    const server = await serveSlaves(devices);
    const bus = [ '--driver', qtcan, '--option', 'Plugin=virtualcan', '--option',
                  `Interface=tcp://127.0.0.1:${server.address().port}/can0` ];
    // A loaded machine and a bus of TCP hops: a wider answer window than a wire needs.
    const scan = await run(cli, [...bus, 'lss', 'scan', '--window', '100', '--json' ]);
    assert.strictEqual(scan.code, 0, `lss scan: ${scan.stderr}`);
    const found = JSON.parse(scan.stdout).identities;
    const expected = [...slaveIdentities ].sort((a, b) => (a.vendorId - b.vendorId) || (a.serialNumber - b.serialNumber));
    assert.deepStrictEqual(found, expected.map((i) => ({
                                                   vendor_id : i.vendorId,
                                                   product_code : i.productCode,
                                                   revision_number : i.revisionNumber,
                                                   serial_number : i.serialNumber
                                               })));
    for (const device of devices)
        assert.strictEqual(device.lss.mode, LssMode.OPERATION, 'the scan leaves every slave waiting');

    const assign = await run(cli, [...bus, 'lss', 'assign', '--start', '20', '--window', '100', '--json' ]);
    assert.strictEqual(assign.code, 0, `lss assign: ${assign.stderr}`);
    const rows = JSON.parse(assign.stdout).rows;
    assert.deepStrictEqual(rows.map((r) => [ r.serial_number, r.node, r.verified, r.error ]),
                           expected.map((i, n) => [ i.serialNumber, 20 + n, true, null ]));
    for (const [n, identity] of expected.entries()) {
        const device = devices.find((d) => d.eds.getSubEntry(0x1018, 4).value === identity.serialNumber);
        assert.strictEqual(device.id, 20 + n, `serial ${identity.serialNumber}`);
    }

    const again = await run(cli, [...bus, 'lss', 'scan', '--window', '100' ]);
    assert.strictEqual(again.stdout, '', 'none is left without a node-ID');
    for (const device of devices)
        device.stop();
    server.close();
    console.log(`kestrel-cli lss scan and assign: ${rows.length} slaves of the other stack found and given 20..22`);
}

// --- 2. their master, our slaves --------------------------------------------------------------

const simBus = `[bus]
bitrate = 250k

[new-a]
kind = 5120
node = unconfigured
serial = 5120202

[new-b]
kind = 5120
node = unconfigured
serial = 5120201

[new-c]
kind = NA2X
node = unconfigured
serial = 1200207
`;

// A virtualcan client of kestrel-sim's server, and a master of the other stack on it.
function connectMaster(port)
{
    return new Promise((resolve, reject) => {
        const socket = net.connect(port, '127.0.0.1', () => {
            socket.setNoDelay(true);
            socket.write('connect:can0\n');
            const master = new Device({id : 0x7F, enableLss : true});
            master.on('message', (m) => socket.write(`can0:${m.id}##${Buffer.from(m.data).toString('hex')}\n`));
            let pending = '';
            socket.on('data', (chunk) => {
                pending += chunk.toString('latin1');
                let end;
                while ((end = pending.indexOf('\n')) >= 0) {
                    const line = pending.slice(0, end).trim();
                    pending = pending.slice(end + 1);
                    const frame = parseLine(line.slice(line.indexOf(':') + 1));
                    if (!Number.isNaN(frame.id))
                        master.receive(frame);
                }
            });
            master.start();
            resolve({master, socket});
        });
        socket.on('error', reject);
    });
}

function startSim(busFile, stateFile, port)
{
    const child = spawn(sim, [ '--bus', busFile, '--state', stateFile, '--interface', `tcp://127.0.0.1:${port}/can0` ],
                        {env : environment});
    return new Promise((resolve, reject) => {
        let out = '';
        child.stdout.on('data', (d) => {
            out += d;
            if (out.includes('serving'))
                resolve(child);
        });
        child.on('exit', (code) => reject(new Error(`kestrel-sim ended (${code}): ${out}`)));
    });
}

function stopSim(child)
{
    return new Promise((resolve) => {
        child.removeAllListeners('exit');
        child.on('exit', resolve);
        child.kill('SIGTERM');
    });
}

async function theirMasterOurSlaves()
{
    const busFile = path.join(work, 'lss-bus.ini');
    const stateFile = path.join(work, 'lss-state.json');
    fs.writeFileSync(busFile, simBus);
    const port = await freePort();
    let child = await startSim(busFile, stateFile, port);
    let {master, socket} = await connectMaster(port);
    const assigned = [];
    for (let nodeId = 40;; ++nodeId) {
        // Its master takes a late answer for the next request's: a window a loaded machine keeps.
        const identity = await master.lss.fastscan({timeout : 200});
        if (!identity)
            break;
        await master.lss.configureNodeId(nodeId, 1000);
        await master.lss.storeConfiguration(1000);
        master.lss.switchModeGlobal(LssMode.OPERATION);
        assigned.push({serial : identity.serialNumber, nodeId});
        assert.ok(assigned.length <= 3, 'Fastscan finds each transmitter once');
    }
    assert.deepStrictEqual(assigned.map((a) => a.serial), [ 1200207, 5120201, 5120202 ]);
    socket.destroy();
    await stopSim(child);

    // Stored: after a restart from the state file each answers at its node-ID.
    child = await startSim(busFile, stateFile, port);
    const search = await run(cli, [
        '--driver', qtcan, '--option', 'Plugin=virtualcan', '--option', `Interface=tcp://127.0.0.1:${port}/can0`,
        '--json', 'search', '--from', '35', '--to', '45'
    ]);
    await stopSim(child);
    assert.strictEqual(search.code, 0, `search: ${search.stderr}`);
    const rows = JSON.parse(search.stdout).rows;
    assert.deepStrictEqual(rows.map((r) => [ r.node, r.serial ]), assigned.map((a) => [ a.nodeId, a.serial ]));
    console.log(`canopen's fastscan, configureNodeId and storeConfiguration on kestrel-sim: nodes ${
        assigned.map((a) => a.nodeId).join(', ')} after a restart`);
}

(async () => {
    await ourMasterTheirSlaves();
    await theirMasterOurSlaves();
})().catch((error) => {
    console.error(error.message || error);
    process.exit(1);
});
