#pragma once

#include "tests/peers/HttpGatewaySim.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace peers {

// The history tree of a gateway's memory card, served by an HttpGatewaySim from a folder: the directory command
// "/command.xml?cd b\dataic\..." answers "ResDIR: done" when that folder exists (else dirReply), and
// "/SD/dataic/..." serves the file below the folder, 404 when it is missing. Installs itself as the simulator's
// handler; other targets fall through to 404.
class HttpHistoryTree {
public:
    HttpHistoryTree(HttpGatewaySim& sim, const QString& root);

    // Writes root/dataic/relativePath (for example "2024/05/17/ich13.xml"), making its folders.
    void addFile(const QString& relativePath, const QByteArray& body) const;
    // A "values" document with one "Device" per pair of remote id and "Ea" text.
    static QByteArray values(const std::vector<std::pair<int, QByteArray>>& devices);

    void setDirReply(const QByteArray& text);

private:
    struct State;
    std::shared_ptr<State> d;
};

} // namespace peers
