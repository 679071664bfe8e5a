// The settings file reader on any bytes: whatever it takes, the writer must give back so that the
// next read takes the same (a value it cannot give back must be refused on read).
#include "engine/settings/tesviraconfigs.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The tool paths fall back to a search of PATH: an empty one keeps every run alike.
    qputenv("PATH", "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    TesviraConfigs first;
    first.read_settings(input);
    const QByteArray written = first.settings_text();

    TesviraConfigs second;
    second.read_settings(written);
    const QByteArray rewritten = second.settings_text();
    if (written != rewritten) {
        std::fprintf(stderr,
                     "fuzz_configs: a save does not read back as saved\n--- first save\n%s\n--- second save\n%s\n",
                     written.constData(), rewritten.constData());
        std::abort();
    }
    return 0;
}
