// tolsa-bridge: shares the variables of this machine's tolsa area through an
// MQTT broker, as plain topics or as a Sparkplug B edge node. It attaches as
// an observer: it never runs start-up, never makes the area, never touches
// the log, and does not keep the area alive; it waits while there is none.

#include <mosquitto.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BridgeOptions.h"
#include "Console.h"
#include "Driver.h"
#include "Exit.h"
#include "AttachedArea.h"
#include "Options.h"
#include "PlainMode.h"
#include "Signals.h"
#include "SparkplugMode.h"
#include "System.h"

#if defined(_WIN32)
// Patterns reach the program as typed; the C runtime must not expand them.
int _dowildcard = 0;
#endif

namespace {

using namespace tolsa;

int Usage(const std::string& why) { return base::UsageError(bridge::kBridgeHelp, why); }

// The mode the command line asks for; null after a usage error.
std::unique_ptr<bridge::Mode> MakeMode(bridge::BridgeSettings& settings) {
    if (!settings.sparkplug.empty()) return std::make_unique<bridge::SparkplugMode>(settings);
    if (settings.root.empty()) settings.root = "tolsa/" + bridge::HostName();
    for (const auto& mirror : settings.mirrors)
        if (mirror == settings.root) return nullptr;
    return std::make_unique<bridge::PlainMode>(settings.root, settings.mirrors, settings.writable, settings.json);
}

int Run(bridge::BridgeSettings& settings) {
    const auto mode = MakeMode(settings);
    if (mode == nullptr) return Usage("--mirror " + settings.root + " is this bridge's own root");
    bridge::Driver driver(settings, *mode);
    int status = base::kExitOk;
    if (const std::string problem = driver.Setup(status); !problem.empty()) {
        base::Complain(problem);
        return status;
    }
    base::CatchStopSignals();
    return driver.Run(attach::OpenAttached);
}

}  // namespace

int main(int argc, char** argv) {
    base::SetProgramName("tolsa-bridge");
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (base::WantsHelp(arguments)) {
        std::fputs(bridge::kBridgeHelp, stdout);
        std::fputs("\n", stdout);
        std::fputs(base::kExitStatusHelp, stdout);
        return base::kExitOk;
    }
    const char* environmentPassword = std::getenv("TOLSA_MQTT_PASSWORD");
    bridge::ParsedSettings parsed = bridge::ParseBridgeOptions(
        arguments, environmentPassword ? std::optional<std::string>(environmentPassword) : std::nullopt);
    if (!parsed.error.empty()) return Usage(parsed.error);
    mosquitto_lib_init();
    const int status = Run(parsed.settings);
    mosquitto_lib_cleanup();
    return status;
}
