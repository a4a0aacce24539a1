/*
 * Checks the reader and writer of form streams in their text and binary forms. One sample text
 * with many kinds of value is read and checked field by field, then written as binary and read
 * back. Other streams are laid out byte by byte, so that the binary reader is tested apart from
 * the writer. The rest covers exact floating point storage, string escapes, text encodings and the
 * errors for damaged input, including nesting too deep to follow.
 */
#include "report/flujo.h"

#include "fb/codec.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using rpt::Objeto;
using rpt::Valor;

namespace {

// Bytes of a binary stream, written by hand as the classic writer lays them out.
struct Bytes {
    // Open to the tests, which set the signature and append string bodies directly.
    QByteArray b;
    Bytes& u8(int v) {
        b.append(char(quint8(v)));
        return *this;
    }
    // Copies the bytes as they lie in memory. Numbers in the stream are little-endian, so this
    // matches on a little-endian host. Callers name T because it fixes the width: raw<qint32>(3)
    // adds four bytes.
    template <typename T> Bytes& raw(T v) {
        b.append(reinterpret_cast<const char*>(&v), sizeof(T));
        return *this;
    }
    // One length byte and then the text, so at most 255 bytes: "rep" becomes 03 72 65 70. An empty
    // string is a single zero byte, which also ends a list of names.
    Bytes& corta(const QByteArray& s) {
        u8(int(s.size()));
        b.append(s);
        return *this;
    }
};

Valor cadena(const char* s) {
    return Valor::deCadena(QString::fromUtf8(s));
}

Valor conjunto(QStringList l) {
    Valor v;
    v.tipo = Valor::Tipo::Conjunto;
    v.conjunto = std::move(l);
    return v;
}

// An indented dump of the tree for failure messages. The number in brackets is the kind of the
// value, which tells apart two values that read the same as text.
std::string describe(const Objeto& o, int nivel = 0) {
    std::string s(size_t(nivel) * 2, ' ');
    s += o.clase.toStdString() + " " + o.nombre.toStdString() + "\n";
    for (const auto& p : o.propiedades)
        s += std::string(size_t(nivel) * 2 + 2, ' ') + p.nombre.toStdString() + " = " +
             p.valor.comoTexto().toStdString() + " (" + std::to_string(int(p.valor.tipo)) + ")\n";
    for (const auto& h : o.hijos)
        s += describe(h, nivel + 1);
    return s;
}

// Besides the kinds of value, the sample has an inherited root with a position, a string joined
// over two lines, a collection item with and without a number, a dotted property name and a child
// without a name.
const char* kTexto = R"(inherited rep: TppReport [3]
  A = 5
  Neg = -12
  Hex = $FF
  Flt = 1.25
  Exp = 1.5E3
  Sgl = 1.5s
  Cur = 125000c
  Dat = 45000.5d
  S = 'it''s'#13#10'ok' +
    ' more'
  E = ''
  Id = clRed
  T = True
  Fa = false
  Ni = nil
  Set = [fsBold, fsItalic]
  Vacio = []
  Lst = (
    'a'
    'b'
    7)
  Col = <
    item
      X = 1
    end
    item [4]
      Y = 'z'
    end>
  Bin = {
    0102
    03FF}
  Font.Name = 'Arial'
  object lbl: TppLabel
    Caption = 'Almac'#233'n'
  end
  object TppLine
  end
end
)";

TEST(Flujo, TextoSeLeeConCadaClaseDeValor) {
    const Objeto o = rpt::leeTexto(kTexto);
    EXPECT_TRUE(o.heredado);
    EXPECT_EQ(o.posicion, 3);
    EXPECT_EQ(o.clase, QStringLiteral("TppReport"));
    EXPECT_EQ(o.nombre, QStringLiteral("rep"));

    // Looks a property up by name. A missing one is recorded as a failure and replaced with an
    // empty value, so the checks after it run without following a null pointer.
    auto p = [&](const char* n) -> const Valor& {
        const Valor* v = o.propiedad(QLatin1String(n));
        EXPECT_NE(v, nullptr) << n;
        static const Valor nada;
        return v ? *v : nada;
    };
    EXPECT_EQ(p("A"), Valor::deEntero(5));
    EXPECT_EQ(p("Neg"), Valor::deEntero(-12));
    EXPECT_EQ(p("Hex"), Valor::deEntero(255));
    EXPECT_EQ(p("Flt"), Valor::deFlotante(1.25));
    EXPECT_EQ(p("Exp"), Valor::deFlotante(1500));
    EXPECT_EQ(p("Sgl"), Valor::deFlotante(1.5, Valor::Precision::Sencillo));
    EXPECT_EQ(p("Cur"), Valor::deMoneda(125000));
    // Money is kept as a whole number of ten-thousandths: 125000 / 10000 = 12.5.
    EXPECT_DOUBLE_EQ(p("Cur").comoNumero(), 12.5);
    EXPECT_EQ(p("Dat"), Valor::deFlotante(45000.5, Valor::Precision::Fecha));
    // The doubled quote gives one quote, #13#10 gives the line break, and the plus sign joins the
    // string on the next line.
    EXPECT_EQ(p("S"), cadena("it's\r\nok more"));
    EXPECT_EQ(p("E"), cadena(""));
    EXPECT_EQ(p("Id"), Valor::deIdentificador(QStringLiteral("clRed")));
    EXPECT_EQ(p("T"), Valor::deBooleano(true));
    EXPECT_EQ(p("Fa"), Valor::deBooleano(false));
    EXPECT_EQ(p("Ni").tipo, Valor::Tipo::Nil);
    EXPECT_EQ(p("Set"), conjunto({QStringLiteral("fsBold"), QStringLiteral("fsItalic")}));
    EXPECT_EQ(p("Vacio"), conjunto({}));
    ASSERT_EQ(p("Lst").tipo, Valor::Tipo::Lista);
    EXPECT_EQ(p("Lst").lista, (std::vector<Valor>{cadena("a"), cadena("b"), Valor::deEntero(7)}));
    const Valor& col = p("Col");
    ASSERT_EQ(col.coleccion.size(), 2u);
    // A plain item has no number at all, which is not the same as number 0; "item [4]" has one.
    EXPECT_FALSE(col.coleccion[0].orden.has_value());
    EXPECT_EQ(col.coleccion[0].propiedades,
              (std::vector<rpt::Propiedad>{{QStringLiteral("X"), Valor::deEntero(1)}}));
    EXPECT_EQ(col.coleccion[1].orden, 4);
    EXPECT_EQ(col.coleccion[1].propiedades,
              (std::vector<rpt::Propiedad>{{QStringLiteral("Y"), cadena("z")}}));
    // Hexadecimal digits may go on over several lines: 0102 and 03FF make one block of four bytes.
    EXPECT_EQ(p("Bin").binario, QByteArray::fromHex("010203FF"));
    EXPECT_EQ(p("Font.Name"), cadena("Arial"));
    // property order is the stream's
    EXPECT_EQ(o.propiedades.front().nombre, QStringLiteral("A"));
    // The last property is Font.Name although two objects follow it in the text: children go to
    // hijos and not to propiedades.
    EXPECT_EQ(o.propiedades.back().nombre, QStringLiteral("Font.Name"));

    ASSERT_EQ(o.hijos.size(), 2u);
    EXPECT_EQ(o.hijos[0].nombre, QStringLiteral("lbl"));
    // Asked for in lower case while the stream has "Caption": names are looked up without regard
    // to case.
    EXPECT_EQ(*o.hijos[0].propiedad(QStringLiteral("caption")), cadena("Almacén"));
    EXPECT_EQ(o.hijos[1].clase, QStringLiteral("TppLine"));
    // With a single word after "object", that word is the class and the name stays empty.
    EXPECT_TRUE(o.hijos[1].nombre.isEmpty());
}

TEST(Flujo, TextoYBinarioDanElMismoArbol) {
    const Objeto texto = rpt::leeTexto(kTexto);
    const QByteArray binario = rpt::escribeBinario(texto);
    ASSERT_TRUE(binario.startsWith("TPF0"));
    EXPECT_TRUE(rpt::esBinario(binario));
    // leeFlujo is given no hint of the form and has to recognise the binary one by itself.
    const Objeto deBinario = rpt::leeFlujo(binario);
    EXPECT_EQ(deBinario, texto) << describe(deBinario) << "\n---\n" << describe(texto);
    // and the binary form is stable
    EXPECT_EQ(rpt::escribeBinario(deBinario), binario);
}

// Tags the writer does not produce itself, laid out by hand.
TEST(Flujo, BinarioConEtiquetasDeTodosLosTipos) {
    // Each property is a name, a tag byte for the kind and then the data. The letters match the
    // expected properties built further down, one for one and in the same order.
    Bytes s;
    s.b = "TPF0";
    s.u8(0xF3).u8(2).u8(3); // inherited, child position vaInt8 3
    s.corta("TppReport").corta("rep");
    s.corta("A").u8(19).raw<qint64>(5);
    // The length counts bytes, not characters: é takes two in UTF-8, which with x makes 3.
    s.corta("B").u8(20).raw<qint32>(3).b.append("\xC3\xA9x");
    s.corta("C").u8(21).raw<double>(0.25);
    s.corta("D").u8(15).raw<float>(1.5f);
    s.corta("E").u8(16).raw<qint64>(125000);
    s.corta("F").u8(17).raw<double>(45000.5);
    s.corta("G").u8(12).raw<qint32>(4).b.append("hola");
    // Here the length counts 16-bit units: 2 units, four bytes, for the euro sign and "a".
    s.corta("H").u8(18).raw<qint32>(2).raw<quint16>(0x20AC).raw<quint16>('a');
    s.corta("I").u8(13);
    s.corta("J").u8(0);
    s.corta("K").u8(6).u8(0);
    // The names of a set follow one another until an empty one, the zero byte at the end.
    s.corta("L").u8(11).corta("fsBold").corta("fsItalic").u8(0);
    s.corta("M").u8(14);
    s.u8(2).u8(7).corta("X").u8(3).raw<qint16>(300).u8(0);
    s.corta("Y").u8(9).u8(0);
    s.u8(0);
    s.corta("N").u8(1).u8(6).corta("a").u8(4).raw<qint32>(70000).u8(0);
    s.corta("O").u8(10).raw<qint32>(3).u8(1).u8(2).u8(3);
    // 0.75 in 80 bits: mantissa 0xC000000000000000, exponent 16382
    s.corta("P").u8(5).raw<quint64>(0xC000000000000000ull).raw<quint16>(16382);
    s.corta("Q").u8(7).corta("clRed");
    s.corta("R").u8(8);
    s.corta("S").u8(6).corta("Almac\xE9n"); // Windows-1252 bytes
    // Ends the root's properties; what follows are its children. The label then has two zeros, for
    // no properties and no children, and the last zero ends the root's list of children.
    s.u8(0);
    s.corta("TppLabel").corta("");
    s.u8(0).u8(0);
    s.u8(0);

    Objeto esperado;
    esperado.clase = QStringLiteral("TppReport");
    esperado.nombre = QStringLiteral("rep");
    esperado.heredado = true;
    esperado.posicion = 3;
    auto pon = [&](const char* n, Valor v) {
        esperado.propiedades.push_back({QLatin1String(n), std::move(v)});
    };
    pon("A", Valor::deEntero(5));
    pon("B", cadena("éx"));
    pon("C", Valor::deFlotante(0.25, Valor::Precision::Doble));
    pon("D", Valor::deFlotante(1.5, Valor::Precision::Sencillo));
    pon("E", Valor::deMoneda(125000));
    pon("F", Valor::deFlotante(45000.5, Valor::Precision::Fecha));
    pon("G", cadena("hola"));
    pon("H", cadena("€a"));
    Valor nil;
    nil.tipo = Valor::Tipo::Nil;
    pon("I", nil);
    pon("J", Valor{});
    pon("K", cadena(""));
    pon("L", conjunto({QStringLiteral("fsBold"), QStringLiteral("fsItalic")}));
    Valor col;
    col.tipo = Valor::Tipo::Coleccion;
    col.coleccion.push_back({7, {{QStringLiteral("X"), Valor::deEntero(300)}}});
    col.coleccion.push_back({std::nullopt, {{QStringLiteral("Y"), Valor::deBooleano(true)}}});
    pon("M", col);
    Valor lista;
    lista.tipo = Valor::Tipo::Lista;
    lista.lista = {cadena("a"), Valor::deEntero(70000)};
    pon("N", lista);
    Valor bin;
    bin.tipo = Valor::Tipo::Binario;
    bin.binario = QByteArray("\x01\x02\x03", 3);
    pon("O", bin);
    pon("P", Valor::deFlotante(0.75));
    pon("Q", Valor::deIdentificador(QStringLiteral("clRed")));
    pon("R", Valor::deBooleano(false));
    pon("S", cadena("Almacén"));
    Objeto hijo;
    hijo.clase = QStringLiteral("TppLabel");
    esperado.hijos.push_back(hijo);

    const Objeto leido = rpt::leeBinario(s.b);
    EXPECT_EQ(leido, esperado) << describe(leido);
    // the writer keeps every kind, so its output reads back the same
    EXPECT_EQ(rpt::leeBinario(rpt::escribeBinario(esperado)), esperado);
}

// The binary form stores these values in 80 bits, which hold any double without rounding, so each
// one has to come back bit for bit.
TEST(Flujo, ExtendidoGuardaCadaDobleExacto) {
    for (double d : {0.0, -0.0, 0.75, -1e300, 1.0 / 3, 5e-324, 123456789.123456789, 215900.0}) {
        Objeto o;
        o.clase = QStringLiteral("T");
        o.propiedades.push_back({QStringLiteral("X"), Valor::deFlotante(d)});
        const Objeto r = rpt::leeBinario(rpt::escribeBinario(o));
        const double x = r.propiedades.at(0).valor.flotante;
        // Compares bytes because 0.0 == -0.0 is true and would hide a lost sign.
        EXPECT_EQ(std::memcmp(&x, &d, sizeof d), 0) << d;
    }
}

// Quoted parts and # codes join up with nothing between them, and a doubled quote inside quotes is
// one quote. So 'x''' + '''y' is x' followed by 'y, which makes x''y.
TEST(Flujo, EscapesDeCadenas) {
    struct Caso {
        const char* fuente;
        const char* esperado;
    };
    const Caso casos[] = {
        {"'it''s'", "it's"},
        {"'a'#13#10'b'", "a\r\nb"},
        {"#65#66", "AB"},
        {"#$41'x'", "Ax"},
        {"'Almac'#233'n'", "Almacén"},
        {"#8364", "€"},
        {"#128", "€"}, // the code page's euro
        {"'a'#39'b'", "a'b"},
        {"''", ""},
        {"'uno' + 'dos'", "unodos"},
        {"'uno' +\n    #32'dos'", "uno dos"},
        {"'x''' + '''y'", "x''y"},
    };
    for (const Caso& c : casos) {
        // The smallest object that can hold one property, so the string is all that varies.
        const QByteArray t = QByteArray("object a: T\n  V = ") + c.fuente + "\nend\n";
        const Objeto o = rpt::leeTexto(t);
        ASSERT_EQ(o.propiedades.size(), 1u) << c.fuente;
        EXPECT_EQ(o.propiedades[0].valor, Valor::deCadena(QString::fromUtf8(c.esperado))) << c.fuente;
    }
}

TEST(Flujo, TextoEnUtf8OEnLaPaginaDeCodigos) {
    const QString fuente = QStringLiteral("object a: T\n  C = 'Almacén Ñoño'\nend\n");
    const Objeto utf8 = rpt::leeTexto(fuente.toUtf8());
    // In Windows-1252 the é is the single byte E9, which before an "n" is not valid UTF-8, so the
    // two encodings can be told apart by their bytes.
    const Objeto cp = rpt::leeTexto(fb::toCp1252(fuente));
    EXPECT_EQ(*utf8.propiedad(QStringLiteral("C")), Valor::deCadena(QStringLiteral("Almacén Ñoño")));
    EXPECT_EQ(utf8, cp);
    // A leading byte order mark must be skipped and not read as part of the first word.
    EXPECT_EQ(rpt::leeTexto(QByteArray("\xEF\xBB\xBF") + fuente.toUtf8()), utf8);
}

TEST(Flujo, ErroresDicenDondeEstan) {
    struct Caso {
        QByteArray datos;
        const char* contiene;
    };
    // The binary cases give their length because they contain zero bytes, where a plain C string
    // would end. One announces a class name of 3 bytes and has 1; another announces a string of
    // 0x7FFFFFFF units and has none, so lengths must be checked against what is left.
    const Caso casos[] = {
        {"object a: T\n  X = 'abc\nend\n", "línea 2"},
        {"object a: T\n  X = 1\n", "falta \"end\""},
        {"object a: T\n  X = {012}\nend\n", "impar"},
        {"object a: T\nend\nobject b: T\nend\n", "después"},
        {"object a: T\n  X = @\nend\n", "valor inválido"},
        {"object a: T\n  X = [a, ]\nend\n", "línea 2"},
        {"   \n", "vacía"},
        {"objeto a: T\nend\n", "object"},
        {QByteArray("TPF0\x03T", 6), "termina"},
        {QByteArray("TPF0\x01T\x01"
                    "a\x01X\x42",
                    11),
         "desconocido"},
        {QByteArray("TPF0\x01T\x00\x01X\x12\xFF\xFF\xFF\x7F", 14), "termina"},
        {QByteArray("TPF0\x00\x00", 6), "sin clase"},
    };
    // Copied to a vector so that the two long streams, built at run time, can join the fixed ones.
    std::vector<Caso> todos(std::begin(casos), std::end(casos));
    // nesting that would run the stack out
    todos.push_back({"object a: T\n  X = " + QByteArray(100000, '(') + "\nend\n", "anidamiento"});
    // Nine bytes open an object and a property X; each of the 100000 bytes after them is tag 1,
    // which opens a list inside the one before.
    todos.push_back({QByteArray("TPF0\x01T\x00\x01X", 9) + QByteArray(100000, '\x01'), "anidamiento"});
    for (const Caso& c : todos) {
        try {
            // Goes through the entry point that picks the form, so text and binary cases share one
            // loop.
            rpt::leeFlujo(c.datos);
            ADD_FAILURE() << "read without error: " << c.datos.toStdString();
        } catch (const rpt::ErrorFlujo& e) {
            EXPECT_TRUE(e.texto().contains(QString::fromUtf8(c.contiene))) << e.texto().toStdString();
        }
    }
}

} // namespace
