#pragma once

#include "platform/IniFile.h"

#include <QString>

// The index "contents.ini" of a local repository. A missing index is an empty one; an index that exists but cannot
// be read, or cannot be written back, throws std::runtime_error, so that no installer is purged or trusted on the
// strength of an index that was never read.
platform::IniFile LoadRepositoryIndex(const QString& repositoryDir);
void SaveRepositoryIndex(const QString& repositoryDir, const platform::IniFile& index);
