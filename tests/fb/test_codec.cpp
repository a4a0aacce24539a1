/*
 * Pins the conversion between Qt's UTF-16 strings and single-byte windows-1252 text in both
 * directions. Fixed Spanish samples give the expected bytes, a sweep over the 256 byte values
 * shows that decoding and then encoding loses nothing, and ICU acts as an independent reference
 * when Qt provides it. The remaining tests cover characters with no byte in the code page, then
 * empty and NUL-bearing input. The tests share no state, so their order does not matter.
 */
#include "fb/codec.h"

#include <QStringDecoder>
#include <gtest/gtest.h>

namespace {

// Taking unsigned char lets values above 0x7F be written in braces without a narrowing error where
// plain char is signed.
QByteArray bytes(std::initializer_list<unsigned char> list) {
    QByteArray out;
    for (unsigned char b : list)
        out.append(char(b));
    return out;
}

TEST(Cp1252, SpanishTextBothWays) {
    struct Case {
        const char16_t* text;
        QByteArray encoded;
    } cases[] = {
        {u"Administración", QByteArray("Administraci") + bytes({0xF3}) + "n"},
        {u"Café", QByteArray("Caf") + bytes({0xE9})},
        {u"Año", bytes({'A', 0xF1, 'o'})},
        {u"€", bytes({0x80})},
        {u"ÁÉÍÓÚÜÑ áéíóúüñ ¿¡", bytes({0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xDC, 0xD1, ' ', 0xE1, 0xE9, 0xED, 0xF3,
                                       0xFA, 0xFC, 0xF1, ' ', 0xBF, 0xA1})},
        {u"“Œ” – 5€ ™", bytes({0x93, 0x8C, 0x94, ' ', 0x96, ' ', '5', 0x80, ' ', 0x99})},
        {u"plain ASCII; 'quoted'", QByteArray("plain ASCII; 'quoted'")},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(fb::toCp1252(text), c.encoded) << text.toStdString();
        EXPECT_EQ(fb::fromCp1252(c.encoded).toStdString(), text.toStdString());
        // The pointer-and-length overload has to agree with the QByteArray one.
        EXPECT_EQ(fb::fromCp1252(c.encoded.constData(), c.encoded.size()).toStdString(), text.toStdString());
    }
}

TEST(Cp1252, EveryByteRoundTrips) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString decoded = fb::fromCp1252(all);
    // One UTF-16 unit per byte is required here, because the loop at the end of this test uses the
    // byte value as an index into decoded.
    ASSERT_EQ(decoded.size(), 256);
    EXPECT_EQ(fb::toCp1252(decoded), all);
    // One at a time too: a lone byte must not depend on its neighbours.
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, char(b));
        EXPECT_EQ(fb::toCp1252(fb::fromCp1252(one)), one) << b;
    }
    // The bytes the code page leaves undefined keep their own number.
    for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(decoded[b].unicode(), b);
}

TEST(Cp1252, DecodingAgreesWithIcu) {
    QStringDecoder icu("windows-1252");
    if (!icu.isValid()) GTEST_SKIP() << "no ICU windows-1252 codec in this Qt";
    for (int b = 0; b < 256; ++b) {
        // The code page assigns no character to these five, so there is no shared answer to
        // compare.
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
        const QByteArray one(1, char(b));
        const QString ours = fb::fromCp1252(one);
        const QString theirs = icu.decode(one);
        ASSERT_EQ(ours.size(), 1);
        ASSERT_EQ(theirs.size(), 1) << "byte " << b;
        EXPECT_EQ(ours[0].unicode(), theirs[0].unicode()) << "byte " << b;
    }
}

TEST(Cp1252, UnmappableCharactersBecomeQuestionMarks) {
    // U+0100 is past Latin-1; U+0080 is a C1 control the code page uses for '€';
    // an emoji is a surrogate pair and still one character.
    EXPECT_EQ(fb::toCp1252(u"A\u0100B"), QByteArray("A?B"));
    EXPECT_EQ(fb::toCp1252(u"\u0080"), QByteArray("?"));
    EXPECT_EQ(fb::toCp1252(u"x\U0001F600y"), QByteArray("x?y"));
    EXPECT_EQ(fb::toCp1252(u"\u4E2D\u6587 ñ"), QByteArray("?? ") + bytes({0xF1}));
    // A lone surrogate is one unmappable unit.
    const QChar lone[] = {QChar(0xD800), QChar(u'a')};
    // The letter after the lone high surrogate must survive: an encoder that takes any following
    // unit as the second half of a pair would return just "?".
    EXPECT_EQ(fb::toCp1252(QStringView(lone, 2)), QByteArray("?a"));
}

TEST(Cp1252, EmptyAndEmbeddedNul) {
    EXPECT_TRUE(fb::fromCp1252(QByteArray()).isEmpty());
    EXPECT_TRUE(fb::fromCp1252(nullptr, 0).isEmpty());
    EXPECT_TRUE(fb::toCp1252(QString()).isEmpty());
    // With the NUL in the middle, a conversion that stops at a terminator would give one character
    // instead of three.
    const QByteArray withNul = bytes({'a', 0, 0xE9});
    const QString decoded = fb::fromCp1252(withNul);
    EXPECT_EQ(decoded.size(), 3);
    EXPECT_EQ(fb::toCp1252(decoded), withNul);
}

} // namespace
