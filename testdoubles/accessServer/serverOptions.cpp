/*
 * Turns the command line and any options file into a ServerOptions. Both sources end in the same
 * name-and-value step, so a setting is stored the same way from either. Settings take effect in
 * the order they are met: a later one replaces an earlier one, also across the two sources.
 * Parsing stops at the first error, with the settings applied so far left in place.
 */
#include "testdoubles/accessServer/serverOptions.h"
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Base 0 accepts hexadecimal and decimal. The unsigned conversion matters: 0x80004005 lies above
// the largest signed 32-bit value, which strtol would return instead. Text without a number gives
// 0, which is S_OK.
HRESULT Status(const std::string& text) { return static_cast<HRESULT>(strtoul(text.c_str(), nullptr, 0)); }

bool Apply(ServerOptions& o, const std::string& name, const std::string& value, std::string& error)
{
    // The two arrays are parallel: entry i of one names entry i of the other, so both must change
    // together.
    HRESULT* statuses[] = {&o.getService, &o.createInstance, &o.install, &o.advertise,
                           &o.unadvertise, &o.uninstall, &o.exec};
    const char* statusNames[] = {"getservice", "createinstance", "install", "advertise",
                                 "unadvertise", "uninstall", "exec"};
    for (size_t i = 0; i < sizeof statuses / sizeof statuses[0]; ++i)
        if (name == statusNames[i]) {
            *statuses[i] = Status(value);
            return true;
        }
    if (name == "ready")
        o.readyFile = value;
    else if (name == "record")
        o.recordFile = value;
    else if (name == "timeout")
        o.timeoutMs = strtoul(value.c_str(), nullptr, 0);
    else if (name == "end-after")
        o.endAfter = strtol(value.c_str(), nullptr, 0);
    else if (name == "plugin-lacks-interface")
        o.pluginLacksInterface = value != "0";
    else if (name == "not-a-factory")
        o.notAFactory = value != "0";
    else {
        error = "unknown option " + name;
        return false;
    }
    return true;
}

// Unknown names count as taking a value; Apply then rejects them.
bool TakesValue(const std::string& name) { return name != "plugin-lacks-interface" && name != "not-a-factory"; }

bool ApplyFile(ServerOptions& o, const std::string& path, std::string& error)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read " + path;
        return false;
    }
    char line[1024];
    bool ok = true;
    while (ok && fgets(line, sizeof line, f)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        if (text.empty() || text[0] == ';' || text[0] == '#')
            continue;
        size_t eq = text.find('=');
        // Only the first '=' splits the line, and a bare name gets "1", which switches a flag on.
        // An "options" line is rejected as unknown, so files do not nest.
        ok = Apply(o, text.substr(0, eq), eq == std::string::npos ? "1" : text.substr(eq + 1), error);
    }
    fclose(f);
    return ok;
}

} // namespace

bool ParseServerOptions(int argc, char** argv, ServerOptions& options, std::string& error)
{
    if (argc < 2) {
        error = "usage: accessServer serve|stop|wait --ready <file> [options]";
        return false;
    }
    options.mode = argv[1];
    if (options.mode != "serve" && options.mode != "stop" && options.mode != "wait") {
        error = "unknown mode " + options.mode;
        return false;
    }
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.compare(0, 2, "--") != 0) {
            error = "unexpected " + arg;
            return false;
        }
        std::string name = arg.substr(2);
        if (name == "options" || TakesValue(name)) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            std::string value = argv[++i];
            if (!(name == "options" ? ApplyFile(options, value, error) : Apply(options, name, value, error)))
                return false;
        } else if (!Apply(options, name, "1", error)) {
            return false;
        }
    }
    // Checked last because an options file may have supplied it.
    if (options.readyFile.empty()) {
        error = "--ready <file> is required";
        return false;
    }
    return true;
}
