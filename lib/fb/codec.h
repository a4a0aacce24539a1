#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace fb {

// Windows-1252, the ERP's single-byte code page (attachments use lc_ctype NONE).
// The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// decode to the C1 controls of the same number, so every byte round-trips.
QString fromCp1252(const char* data, qsizetype len);
QString fromCp1252(const QByteArray& bytes);

// A character the code page cannot hold becomes '?'.
QByteArray toCp1252(QStringView text);

} // namespace fb
