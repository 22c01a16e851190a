// Replays a corpus through a fuzz target without libFuzzer: the normal test build runs every
// saved input (seeds and past findings) on every change, with any compiler. All targets live
// in this one program, each under its own names (see CMakeLists.txt):
//   fuzz_replay TARGET FILE_OR_FOLDER...

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>
#include <cstring>

#define KESTREL_FUZZ_TARGET(name)                                                                                      \
    extern "C" int kestrel_fuzz_##name##_test(const uint8_t* data, size_t size);                                       \
    extern "C" __attribute__((weak)) int kestrel_fuzz_##name##_init(int* argc, char*** argv);
#include "FuzzTargets.inc"
#undef KESTREL_FUZZ_TARGET

namespace {

struct FuzzTarget {
    const char* name;
    int (*testOneInput)(const uint8_t*, size_t);
    int (*initialize)(int*, char***); // null where the target has none
};

const FuzzTarget kFuzzTargets[] = {
#define KESTREL_FUZZ_TARGET(name) {#name, kestrel_fuzz_##name##_test, kestrel_fuzz_##name##_init},
#include "FuzzTargets.inc"
#undef KESTREL_FUZZ_TARGET
};

const FuzzTarget* findTarget(const char* name)
{
    for (const FuzzTarget& target : kFuzzTargets)
        if (std::strcmp(target.name, name) == 0)
            return &target;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const FuzzTarget* target = argc > 1 ? findTarget(argv[1]) : nullptr;
    if (!target) {
        std::fprintf(stderr, "usage: fuzz_replay TARGET FILE_OR_FOLDER...\ntargets:");
        for (const FuzzTarget& t : kFuzzTargets)
            std::fprintf(stderr, " %s", t.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    // A target may change the working directory when it starts.
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
    // The target sees the arguments as libFuzzer would pass them: the program, then the inputs.
    argv[1] = argv[0];
    int targetArgc = argc - 1;
    char** targetArgv = argv + 1;
    if (target->initialize)
        target->initialize(&targetArgc, &targetArgv);
    int count = 0;
    for (const QString& name : args) {
        const QFileInfo arg(name);
        QStringList files;
        if (arg.isDir()) {
            for (const QFileInfo& f : QDir(arg.filePath()).entryInfoList(QDir::Files, QDir::Name))
                files << f.filePath();
        } else {
            files << arg.filePath();
        }
        for (const QString& path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            std::fprintf(stderr, "%s\n", qPrintable(path));
            target->testOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
            ++count;
        }
    }
    std::printf("%d inputs replayed\n", count);
    return count > 0 ? 0 : 1;
}
