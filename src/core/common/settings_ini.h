#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>
#include <QVariant>

namespace trovara {

// The settings file's INI text, written and read as QSettings writes and reads an INI file of its
// own, so that a file either one wrote reads the same through both. Read from the bytes in memory:
// QSettings itself reads only a file, and answers from its cache while the file's size and time
// look unchanged. Stateless; any thread.
namespace SettingsIni {

// Keys without a "/" go in [General]; "a/b/c" is key "b/c" in section [a].
QByteArray encode(const QMap<QString, QVariant> &values);

// Every key and the value QSettings gives for it. Lines it cannot read are passed over, as
// QSettings passes over them.
QMap<QString, QVariant> decode(QByteArrayView bytes);

} // namespace SettingsIni

} // namespace trovara
