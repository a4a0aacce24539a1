#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A plain INI file ("etiquetas.ini") read and written the way the label settings need it: every
// call reads the file from disk, every write saves it at once (atomically), and a value comes back
// exactly as it was written, byte for byte, commas, quotes and blanks included. Section and key
// names match without regard to case; lines this class does not touch (comments, other sections,
// blank lines) are kept as they are. Text is Windows-1252, as the file has always been.
class ArchivoIni {
public:
    explicit ArchivoIni(const QString& ruta) : m_ruta(ruta) {}
    const QString& ruta() const { return m_ruta; }

    // The raw bytes after "=", or nothing when the key is missing.
    std::optional<QByteArray> leeBytes(const QString& Section, const QString& Ident) const;
    // Throws ErrorConfig for a value holding a line break or a file that cannot be saved.
    void escribeBytes(const QString& Section, const QString& Ident, const QByteArray& Value);

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    // Decimal text; a missing, empty or non-numeric value gives Default.
    int ReadInteger(const QString& Section, const QString& Ident, int Default) const;
    // "0" is false, any other number true (as written by WriteBool: "1" and "0").
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;

    void WriteString(const QString& Section, const QString& Ident, const QString& Value);
    void WriteInteger(const QString& Section, const QString& Ident, int Value);
    void WriteBool(const QString& Section, const QString& Ident, bool Value);

    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Ident) const;
    void DeleteKey(const QString& Section, const QString& Ident);

private:
    QString m_ruta;
};
