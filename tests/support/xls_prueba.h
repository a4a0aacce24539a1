/*
 * Writes the workbook in two layers. libro() first builds the record stream, workbook globals and
 * then the sheet, and afterwards wraps it in a compound file of 512-byte sectors: header,
 * allocation table, directory, stream. Texts are stored once in a shared table and cells refer to
 * them by index, so the table and the cells must use the same list. Numbers are little-endian
 * throughout.
 */
#pragma once
// A small .xls workbook (BIFF8 records in a compound file, the way Excel 97 to 2003 stored them) of
// one sheet with numbers and texts, made by the tests themselves.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace xls_prueba {

struct Celda {
    int fila, columna; // from 0
    QVariant valor;    // double or QString
};

inline void u16(QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); }
inline void u32(QByteArray& b, quint32 v) { u16(b, quint16(v & 0xFFFF)); u16(b, quint16(v >> 16)); }
// The length counts `datos` alone, not the four bytes of type and length. No continuation records
// are written, so `datos` must stay within the 8224 bytes BIFF8 allows.
inline void registro(QByteArray& b, quint16 tipo, const QByteArray& datos) {
    u16(b, tipo);
    u16(b, quint16(datos.size()));
    b.append(datos);
}

// There is a single allocation sector of 128 entries, two of them taken by itself and the
// directory, so the stream can fill at most 126 sectors, or 64,512 bytes.
inline QByteArray libro(const QString& hoja, const QList<Celda>& celdas) {
    QStringList textos;
    for (const Celda& c : celdas)
        if (c.valor.typeId() == QMetaType::QString && !textos.contains(c.valor.toString())) textos << c.valor.toString();
    auto bof = [](quint16 dt) {
        QByteArray d;
        u16(d, 0x0600); u16(d, dt); u16(d, 0x0DBB); u16(d, 0x07CC); u32(d, 0); u32(d, 6);
        return d;
    };
    // workbook globals; the sheet's offset is patched in once known
    QByteArray g;
    registro(g, 0x0809, bof(0x0005));
    { QByteArray d; u16(d, 0x04B0); registro(g, 0x0042, d); }
    // Three records of 1504 bytes make 4512, above the 4096 declared in the header; a shorter
    // stream would be looked for in the mini stream, which this file does not have.
    for (int i = 0; i < 3; ++i) registro(g, 0x005C, QByteArray(1500, ' ')); // padding: the stream must not be small
    // The offset is the first field of the next record, just past its four bytes of type and
    // length; it has to be noted before that record is appended.
    const int posHoja = g.size() + 4;
    { QByteArray d; u32(d, 0); u16(d, 0); d.append(char(hoja.size())); d.append(char(1));
      // The length before this counts characters, not bytes, and the flag 1 announces 16-bit
      // characters: Hoja1 gives 5 and then ten bytes.
      for (QChar ch : hoja) u16(d, ch.unicode());
      registro(g, 0x0085, d); }
    { QByteArray d; u32(d, quint32(textos.size())); u32(d, quint32(textos.size()));
      for (const QString& t : textos) { u16(d, quint16(t.size())); d.append(char(1)); for (QChar ch : t) u16(d, ch.unicode()); }
      registro(g, 0x00FC, d); }
    registro(g, 0x000A, {});
    const quint32 inicioHoja = quint32(g.size());
    qToLittleEndian<quint32>(inicioHoja, g.data() + posHoja);
    int maxF = 0, maxC = 0;
    // One past the last row and column used: a cell in row 4 gives 5, and no cells give 0.
    for (const Celda& c : celdas) { maxF = std::max(maxF, c.fila + 1); maxC = std::max(maxC, c.columna + 1); }
    registro(g, 0x0809, bof(0x0010));
    { QByteArray d; u32(d, 0); u32(d, quint32(maxF)); u16(d, 0); u16(d, quint16(maxC)); u16(d, 0); registro(g, 0x0200, d); }
    for (const Celda& c : celdas) {
        QByteArray d; u16(d, quint16(c.fila)); u16(d, quint16(c.columna)); u16(d, 0);
        if (c.valor.typeId() == QMetaType::QString) { u32(d, quint32(textos.indexOf(c.valor.toString()))); registro(g, 0x00FD, d); }
        else { double v = c.valor.toDouble(); char x[8]; std::memcpy(x, &v, 8); d.append(x, 8); registro(g, 0x0203, d); }
    }
    registro(g, 0x000A, {});
    // the compound file: FAT in sector 0, directory in 1, the stream from 2 on
    const int tam = g.size();
    QByteArray s = g;
    // The outer remainder avoids adding a whole sector when the size is already exact: 5000 bytes
    // get 120 more, 5120 get none.
    s.append(QByteArray((512 - s.size() % 512) % 512, '\0'));
    const int sectores = s.size() / 512;
    QByteArray h;
    h.append(QByteArray::fromHex("D0CF11E0A1B11AE1"));
    h.append(QByteArray(16, '\0'));
    u16(h, 0x003E); u16(h, 0x0003); u16(h, 0xFFFE); u16(h, 9); u16(h, 6);
    h.append(QByteArray(6, '\0'));
    u32(h, 0); u32(h, 1); u32(h, 1); u32(h, 0); u32(h, 4096);
    u32(h, 0xFFFFFFFE); u32(h, 0); u32(h, 0xFFFFFFFE); u32(h, 0);
    // The first of 109 slots says that the allocation table is in sector 0; the others are marked
    // free and bring the header to exactly 512 bytes.
    u32(h, 0);
    for (int i = 1; i < 109; ++i) u32(h, 0xFFFFFFFF);
    QByteArray fat;
    u32(fat, 0xFFFFFFFD); u32(fat, 0xFFFFFFFE);
    // Stream sector i is file sector 2 + i, so its entry points to 3 + i. With ten sectors the
    // chain runs from 2 to 11, and entry 11 holds the end mark.
    for (int i = 0; i < sectores; ++i) u32(fat, i == sectores - 1 ? 0xFFFFFFFE : quint32(3 + i));
    while (fat.size() < 512) u32(fat, 0xFFFFFFFF);
    // Makes a 128-byte entry. The name has room for 31 characters and a terminator, which its
    // length in bytes includes: Workbook gives (8 + 1) * 2 = 18.
    auto entrada = [](const QString& nombre, quint8 tipo, quint32 hijo, quint32 inicio, quint32 tam) {
        QByteArray e;
        for (QChar ch : nombre) u16(e, ch.unicode());
        e.append(QByteArray(64 - e.size(), '\0'));
        u16(e, nombre.isEmpty() ? 0 : quint16((nombre.size() + 1) * 2));
        e.append(char(tipo)); e.append(char(1));
        u32(e, 0xFFFFFFFF); u32(e, 0xFFFFFFFF); u32(e, hijo);
        e.append(QByteArray(16 + 4 + 16, '\0'));
        u32(e, inicio); u32(e, tam); u32(e, 0);
        return e;
    };
    // The root's child is entry 1, the stream, which starts at sector 2. Two empty entries
    // complete the four that fill the directory's sector.
    QByteArray dir = entrada(QStringLiteral("Root Entry"), 5, 1, 0xFFFFFFFE, 0) +
                     entrada(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 2, quint32(tam)) +
                     entrada(QString(), 0, 0xFFFFFFFF, 0, 0) + entrada(QString(), 0, 0xFFFFFFFF, 0, 0);
    return h + fat + dir + s;
}

} // namespace xls_prueba
