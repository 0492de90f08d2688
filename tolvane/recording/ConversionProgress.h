#pragma once

#include <QString>

namespace tolvane {

// Implemented by the shell's wait page (tolvane/shell/Wait.h declares the same class, token for token, until it
// includes this header); Convert.h only names it, so both may meet in one program.
// What a long start-up task reports while it runs: a title line, an item line, a progress maximum and value, and
// whether the report is shown at all. Main thread only.
class IConversionProgress {
public:
    virtual ~IConversionProgress() = default;
    virtual void SetTitle(const QString& text) = 0;
    virtual void SetItem(const QString& text) = 0;
    virtual void SetMaximum(double maximum) = 0;
    virtual void SetProgress(double value) = 0;
    virtual void SetShown(bool shown) = 0;
    virtual bool IsShown() const = 0;
    // Lets the window system paint and answer while the task runs on the main thread.
    virtual void ProcessMessages() = 0;
};

} // namespace tolvane
