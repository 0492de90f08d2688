// With SUITE_TEXTS_OUT naming a file, a test binary appends to it every text it asks for, once per process:
// "section<TAB>key<TAB>English default" lines, the default escaped as a language file has it. scripts/langfile
// makes the language files from these recordings and the sources.
#include "shared/UiText.h"

#include <QByteArray>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace {

QByteArray Escaped(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n"));
    return escaped.toUtf8();
}

struct TextRecording {
    TextRecording()
    {
        const QByteArray path = qgetenv("SUITE_TEXTS_OUT");
        if (path.isEmpty())
            return;
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        SetUiTextObserver([this](const QString& section, const QString& key, const QString& defaultText) {
            const QByteArray line = section.toUtf8() + '\t' + key.toUtf8() + '\t' + Escaped(defaultText) + '\n';
            std::lock_guard lock(mutex);
            // One write per line: binaries that run side by side append to the same file.
            if (!seen.contains(line) && ::write(fd, line.constData(), size_t(line.size())) == line.size())
                seen.insert(line);
        });
    }

    int fd = -1;
    std::mutex mutex;
    QSet<QByteArray> seen; // guarded by mutex
};

const TextRecording recording;

} // namespace
