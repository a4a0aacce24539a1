/*
 * Converts between Windows-1252 bytes and UTF-16 text. Decoding indexes a 256-entry table built at
 * compile time, while encoding searches the same 32 exceptions backwards, so the two directions
 * cannot drift apart. Both take a shortcut for pure ASCII text, where the two encodings agree.
 */
#include "codec.h"

#include <array>

namespace fb {

namespace {

// 0x80..0x9F; every other byte is its own Latin-1 code point.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::array<char16_t, 256> makeDecodeTable() {
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = (b >= 0x80 && b < 0xA0) ? kHighControls[b - 0x80] : char16_t(b);
    return t;
}

constexpr std::array<char16_t, 256> kDecode = makeDecodeTable();

qsizetype firstNonAscii(const char* data, qsizetype len) {
    for (qsizetype i = 0; i < len; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80) return i;
    }
    return len;
}

// Returns the low byte for ASCII and 0xA0..0xFF, and otherwise the position in the table: U+20AC
// sits at index 0 and gives 0x80. U+0085 is not in the table, so it gives '?'.
char encodeOne(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return char(u);
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == u) return char(0x80 + i);
    }
    return '?';
}

} // namespace

QString fromCp1252(const char* data, qsizetype len) {
    if (len <= 0) return QString();
    const qsizetype ascii = firstNonAscii(data, len);
    if (ascii == len) return QString::fromLatin1(data, len);
    // Left uninitialised because the two loops below write every one of the len positions.
    QString out(len, Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < ascii; ++i)
        dst[i] = char16_t(data[i]);
    // The cast matters where char is signed: byte 0x80 would otherwise index the table at -128.
    for (qsizetype i = ascii; i < len; ++i)
        dst[i] = kDecode[static_cast<unsigned char>(data[i])];
    return out;
}

QString fromCp1252(const QByteArray& bytes) {
    return fromCp1252(bytes.constData(), bytes.size());
}

QByteArray toCp1252(QStringView text) {
    const char16_t* src = text.utf16();
    const qsizetype len = text.size();
    qsizetype i = 0;
    while (i < len && src[i] < 0x80)
        ++i;
    if (i == len) return text.toLatin1();
    QByteArray out;
    out.reserve(len);
    out.append(text.first(i).toLatin1());
    for (; i < len; ++i) {
        const char16_t u = src[i];
        // A pair of surrogates is one character and one '?'.
        if (QChar::isHighSurrogate(u) && i + 1 < len && QChar::isLowSurrogate(src[i + 1])) ++i;
        out.append(encodeOne(u));
    }
    return out;
}

} // namespace fb
