#pragma once

#include "dravik/field/Communic.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

// The scheme every field operation follows: numbered steps of a few tries each, the error word
// (step << 16) | code of the failing step's last try, and the closing session exit that never changes it.
namespace dravik {

class TModuleSets;

// Codes that count as success when entering a session already entered.
constexpr uint32_t InterfaceSessionEntered = mbFunction + 16;       // 784
constexpr uint32_t ModuleSessionEntered = mbTunnelFunction + 16;    // 1296

inline uint32_t ErrorWord(uint32_t step, uint32_t code) { return step << 16 | (code & 0xFFFF); }

class TFieldSteps {
public:
    static constexpr int Tries = 3;

    // Runs one try after another until one succeeds (code 0 or accepted, when accepted is not 0), the tries are
    // used up, the port turns unusable or the code is final (when final is not 0). True on success; otherwise
    // Error holds the step and the last code.
    bool Run(uint32_t step, const std::function<uint32_t()>& request, uint32_t accepted = 0, int tries = Tries,
             uint32_t final = 0)
    {
        for (int attempt = 0; attempt < tries; ++attempt) {
            const uint32_t code = request();
            if (code == mbOk || (accepted != 0 && code == accepted)) {
                Error = 0;
                return true;
            }
            Error = ErrorWord(step, code);
            if (IsPortFailure(code) || (final != 0 && code == final))
                break;
        }
        return false;
    }

    // A per-unit try that may fail without failing the operation: the error word is cleared again unless the
    // port turned unusable. False only when the operation must end.
    bool RunOptional(uint32_t step, const std::function<uint32_t()>& request, int tries = Tries)
    {
        if (Run(step, request, 0, tries))
            return true;
        if (PortFailed())
            return false;
        Error = 0;
        return true;
    }

    // Leaves the session entered: up to 3 requests, stopping at the first success or an unusable port. The
    // outcome shows in the log only.
    static void Exit(const std::function<uint32_t()>& request)
    {
        for (int attempt = 0; attempt < Tries; ++attempt) {
            const uint32_t code = request();
            if (code == mbOk || IsPortFailure(code))
                break;
        }
    }

    bool PortFailed() const { return IsPortFailure(Error & 0xFFFF); }

    uint32_t Error = 0;
};

inline void FieldPause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The diagnostic LED of the module at (group, object code) through the interface at slave: service and diagnostic
// sessions, the LED (after pauseMs), then the service session left. The error word.
uint32_t SwitchModuleLed(TModbusClient& client, uint8_t slave, uint8_t group, uint16_t objectCode, bool on,
                         int pauseMs);

// A field operation on a one-shot communication thread: header line with the port text as passed, the body run
// once on the thread (with the port it opened), the result line. The thread is the project's CommThread while it
// runs; (1 << 16) | 257 without any exchange when another thread holds that place.
uint32_t RunOnCommThread(TModuleSets& project, const char* header, const QString& port,
                         const std::function<uint32_t(TCommThread&)>& body);
// A field operation on the calling thread with a client of its own; closes the log when it ends.
uint32_t RunDirect(const char* header, const QString& port, const std::function<uint32_t(TModbusClient&)>& body);
// The "RESULT: 0x%02X-%04X\n" line of an error word.
void LogResult(uint32_t error);

} // namespace dravik
