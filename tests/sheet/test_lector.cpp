// Workbooks read back through lib/sheet: the active sheet, its used range, each cell's kind and
// value; archives built part by part to show what a hostile or odd file does.

#include "sheet/lector.h"
#include "sheet/libro.h"
#include "support/testenv.h"
#include "support/xls_prueba.h"
#include "support/zip_prueba.h"

#include <QFile>
#include <QMap>
#include <gtest/gtest.h>

namespace {

// Declares no part at all, yet tests built on it expect a successful read. The reader therefore
// has to find its parts through the workbook and its relationships, not through this list.
const char* const Tipos = R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)";

// The sheet's r:id is rId1, so the relationships part stored beside it must define that id. There
// is no bookViews element, so these tests also rely on the first sheet being taken when no active
// tab is given. The date test edits this text by replacing the literal <sheets>, which must keep
// occurring exactly once.
QString libroDeUnaHoja() {
    return QStringLiteral(
               R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
               R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
               R"(<sheet name="Hoja1" sheetId="1" r:id="rId1"/></sheets></workbook>)");
}

// Maps relationship id to target. Both go into the XML unescaped, so a target holding & or a quote
// would break the part.
QString relaciones(const QMap<QString, QString>& destinos) {
    QString r = QStringLiteral(R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)");
    // The two-argument arg fills both places in one pass, so a target that happened to contain %1
    // would not be filled in again.
    for (auto it = destinos.begin(); it != destinos.end(); ++it)
        r += QStringLiteral(R"(<Relationship Id="%1" Type="x" Target="%2"/>)").arg(it.key(), it.value());
    return r + QStringLiteral("</Relationships>");
}

// The rows are joined as they come, with no check or escaping. That lets a test pass in broken XML
// and have it reach the reader unchanged.
QString hoja(const QString& filas) {
    return QStringLiteral(R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)") +
           filas + QStringLiteral("</sheetData></worksheet>");
}

// An .xlsx made of the given parts, each stored as it is.
void escribeZip(const QString& archivo, const QMap<QString, QByteArray>& partes) {
    // ASSERT_TRUE needs a function returning void, which is why this wrapper exists. A failure
    // marks the test as failed but leaves only this helper; the calling test goes on to its next
    // statement.
    ASSERT_TRUE(prueba::escribeZip(archivo, partes));
}

// The smallest workbook the tests read, returned as a map so that a test can add, replace or drop
// a part before it is zipped. The target is relative to the folder of workbook.xml:
// worksheets/sheet1.xml leads to xl/worksheets/sheet1.xml, the last key here. Renaming one means
// renaming the other.
QMap<QString, QByteArray> libroBasico(const QString& filas) {
    return {{"[Content_Types].xml", Tipos},
            {"xl/workbook.xml", libroDeUnaHoja().toUtf8()},
            {"xl/_rels/workbook.xml.rels", relaciones({{"rId1", "worksheets/sheet1.xml"}}).toUtf8()},
            {"xl/worksheets/sheet1.xml", hoja(filas).toUtf8()}};
}

TEST(LectorHoja, CeldasDeCadaTipoYRangoUsado) {
    testenv::TempDir dir;
    const QString archivo = dir.file("tipos.xlsx");
    auto partes = libroBasico(
        R"(<row r="3"><c r="B3" t="s"><v>0</v></c><c r="C3"><v>2.5</v></c><c r="D3" t="b"><v>1</v></c></row>)"
        R"(<row r="4"><c r="B4" t="inlineStr"><is><t>en </t><t>línea</t></is></c><c r="C4" t="str"><f>A1</f><v>fórmula</v></c>)"
        R"(<c r="D4" t="e"><v>#N/A</v></c><c r="E4" s="1"/></row>)"
        R"(<row r="7"><c r="C7" t="s"><v>1</v></c></row>)");
    // Cells with t="s" hold a zero-based index into this list: 0 is Ñandú, 1 is the second item.
    // That one is split in two runs, which join as "ric" + "o" = "rico"; the phonetic text FON
    // must stay out of it.
    partes["xl/sharedStrings.xml"] =
        QByteArray(R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                   R"(<si><t>Ñandú</t></si><si><r><t>ric</t></r><r><t>o</t></r><rPh><t>FON</t></rPh></si></sst>)");
    escribeZip(archivo, partes);

    const sheet::Hoja h = sheet::LeeHoja(archivo);
    EXPECT_EQ(h.nombre, "Hoja1");
    // a cell with a style and no value is not part of the range
    EXPECT_EQ(h.primeraFila, 3);
    // Rows 5 and 6 are missing from the XML, so the range spans the gap from row 3 to row 7.
    EXPECT_EQ(h.ultimaFila, 7);
    EXPECT_EQ(h.primeraColumna, 2);
    // Column D. E4 has only a style; if it counted, this would be 5.
    EXPECT_EQ(h.ultimaColumna, 4);
    struct Caso {
        int fila, col;
        sheet::TipoCelda tipo;
        const char* texto;
        double numero;
    } casos[] = {
        {3, 2, sheet::TipoCelda::Texto, "Ñandú", 0},
        {3, 3, sheet::TipoCelda::Numero, "2.5", 2.5},
        {3, 4, sheet::TipoCelda::Logico, "1", 1},
        {4, 2, sheet::TipoCelda::Texto, "en línea", 0},
        {4, 3, sheet::TipoCelda::Texto, "fórmula", 0},
        {4, 4, sheet::TipoCelda::Error, "#N/A", 0},
        {4, 5, sheet::TipoCelda::Vacia, "", 0},
        {7, 3, sheet::TipoCelda::Texto, "rico", 0},
        {1, 1, sheet::TipoCelda::Vacia, "", 0},
    };
    // Asking for a place with no value is valid: E4, and A1 outside the used range, both give an
    // empty cell, not an error. Kinds without a number leave numero at 0, while a logical true
    // gives 1.
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.fila << "," << c.col);
        const sheet::Celda celda = h.celda(c.fila, c.col);
        EXPECT_EQ(celda.tipo, c.tipo);
        EXPECT_EQ(celda.texto, QString::fromUtf8(c.texto));
        // Exact comparison is sound here because 0, 1 and 2.5 have exact binary representations.
        EXPECT_EQ(celda.numero, c.numero);
    }
}

TEST(LectorHoja, LaHojaActivaYSusReferenciasOmitidas) {
    testenv::TempDir dir;
    const QString archivo = dir.file("activa.xlsx");
    // activeTab counts from zero, so 1 selects Segunda. Its id, rId7, matches neither its position
    // nor its sheetId, so the part can be found only by following the relationship.
    const QByteArray libro = R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                             R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                             R"(<bookViews><workbookView activeTab="1"/></bookViews><sheets>)"
                             R"(<sheet name="Primera" sheetId="1" r:id="rId1"/><sheet name="Segunda" sheetId="2" r:id="rId7"/>)"
                             R"(</sheets></workbook>)";
    // The two targets show both forms: one relative to xl/, the other starting with a slash and so
    // counted from the root of the archive. The first sheet holds a 1 in A1, so a reader that
    // opened the wrong sheet would give 1 where 5 is expected.
    escribeZip(archivo,
               {{"[Content_Types].xml", Tipos},
                {"xl/workbook.xml", libro},
                {"xl/_rels/workbook.xml.rels",
                 relaciones({{"rId1", "worksheets/sheet1.xml"}, {"rId7", "/xl/worksheets/otra.xml"}}).toUtf8()},
                {"xl/worksheets/sheet1.xml", hoja(R"(<row r="1"><c r="A1"><v>1</v></c></row>)").toUtf8()},
                // rows and cells without references follow the previous ones
                {"xl/worksheets/otra.xml", hoja(R"(<row><c><v>5</v></c><c><v>6</v></c></row><row><c r="C2"><v>7</v></c></row>)").toUtf8()}});
    const sheet::Hoja h = sheet::LeeHoja(archivo);
    EXPECT_EQ(h.nombre, "Segunda");
    EXPECT_EQ(h.celda(1, 1).texto, "5");
    EXPECT_EQ(h.celda(1, 2).texto, "6");
    // The second row has no number and follows row 1, so it is row 2; its cell says C2, which
    // skips columns A and B.
    EXPECT_EQ(h.celda(2, 3).numero, 7);
    EXPECT_EQ(h.ultimaFila, 2);
}

// The format ends at row 1,048,576 and column XFD: a cell there is read, one beyond is a damaged
// workbook, however it is reached (a cell's reference, a row's number, rows or cells that follow
// without one), so that no caller walks to a row a workbook cannot have.
TEST(LectorHoja, LaUltimaFilaYColumnaDelFormato) {
    testenv::TempDir dir;
    // XFD is column 16384: 24 × 676 + 6 × 26 + 4. The accepted cases reach each limit both by
    // reference and by counting on from the place before it. The refused ones go one step past, or
    // far past what a 32-bit integer holds. An empty row counts too: 2147483647 is refused without
    // any cell, and an empty row 1048576 makes the unnumbered row after it 1048577.
    struct Caso {
        const char* nombre;
        const char* filas;
        int fila, columna; // the cell read; 0 when refused
    } casos[] = {
        {"ultima fila", R"(<row r="1048576"><c r="B1048576"><v>4</v></c></row>)", 1048576, 2},
        {"ultima columna", R"(<row r="3"><c r="XFD3"><v>4</v></c></row>)", 3, 16384},
        {"ultima columna sin referencia", R"(<row r="3"><c r="XFC3"><v>1</v></c><c><v>4</v></c></row>)", 3, 16384},
        {"ultima fila sin referencia", R"(<row r="1048575"><c r="A1048575"><v>1</v></c></row><row><c><v>4</v></c></row>)", 1048576, 1},
        {"fila 1048577", R"(<row r="1048577"><c r="A1048577"><v>4</v></c></row>)", 0, 0},
        {"celda de la fila 1048577", R"(<row r="5"><c r="A1048577"><v>4</v></c></row>)", 0, 0},
        {"fila 2147483647", R"(<row r="2147483647"><c r="C2147483647"><v>0</v></c></row>)", 0, 0},
        {"fila vacia 2147483647", R"(<row r="2147483647"/>)", 0, 0},
        {"fila mas alla del entero", R"(<row r="99999999999"><c><v>0</v></c></row>)", 0, 0},
        {"columna XFE", R"(<row r="1"><c r="XFE1"><v>4</v></c></row>)", 0, 0},
        {"columna sin fin", R"(<row r="1"><c r="ZZZZZZZZZZZZ1"><v>4</v></c></row>)", 0, 0},
        {"columna tras XFD sin referencia", R"(<row r="1"><c r="XFD1"><v>1</v></c><c><v>4</v></c></row>)", 0, 0},
        {"fila tras la ultima sin numero", R"(<row r="1048576"/><row><c><v>4</v></c></row>)", 0, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The cases share one path, so each write must replace the archive of the case before.
        const QString archivo = dir.file(QStringLiteral("limite.xlsx"));
        escribeZip(archivo, libroBasico(QString::fromLatin1(c.filas)));
        if (c.fila > 0) {
            const sheet::Hoja h = sheet::LeeHoja(archivo);
            EXPECT_EQ(h.celda(c.fila, c.columna).numero, 4);
            EXPECT_EQ(h.celda(c.fila, c.columna).texto, "4");
            // The value under test is a 4 in the last used cell, so the range must end exactly
            // there; a 1 in a neighbouring cell only serves to set the position.
            EXPECT_EQ(h.ultimaFila, c.fila);
            EXPECT_EQ(h.ultimaColumna, c.columna);
        } else {
            // A try block instead of EXPECT_THROW, because the message is checked as well. An
            // exception of another type is not caught here and fails the test through the
            // framework.
            try {
                const sheet::Hoja h = sheet::LeeHoja(archivo);
                ADD_FAILURE() << "read, last row " << h.ultimaFila << ", last column " << h.ultimaColumna;
            } catch (const sheet::Error& e) {
                EXPECT_TRUE(e.texto().contains(QStringLiteral("fuera de la hoja"))) << e.texto().toStdString();
                EXPECT_TRUE(e.texto().contains(QString::fromUtf8("dañado"))) << e.texto().toStdString();
            }
        }
    }
}

// Cells out of order and a place written twice read as the file has them, the later one winning.
TEST(LectorHoja, CeldasDesordenadasYRepetidas) {
    testenv::TempDir dir;
    const QString archivo = dir.file("desorden.xlsx");
    // Row 5 appears twice with row 2 between. C5 first points to text 0, "uno", then to text 1,
    // "dos". A5 is written only in the first of the two, so the second must add to the row and not
    // replace it.
    auto partes = libroBasico(
        R"(<row r="5"><c r="C5" t="s"><v>0</v></c><c r="A5"><v>1.50</v></c></row><row r="2"><c r="B2"><v>2</v></c></row>)"
        R"(<row r="5"><c r="C5" t="s"><v>1</v></c><c r="D5" t="s"><v>0</v></c></row><row r="3"><c r="B3" t="s"><v>2</v></c></row>)");
    partes["xl/sharedStrings.xml"] =
        QByteArray(R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                   R"(<si><t>uno</t></si><si><t>dos</t></si><si><t></t></si></sst>)");
    escribeZip(archivo, partes);
    const sheet::Hoja h = sheet::LeeHoja(archivo);
    EXPECT_EQ(h.celda(5, 3).texto, "dos");
    EXPECT_EQ(h.celda(5, 4).texto, "uno");
    // The text keeps the digits as the file has them, trailing zero included, while the number is
    // the parsed 1.5.
    EXPECT_EQ(h.celda(5, 1).texto, "1.50");
    EXPECT_EQ(h.celda(5, 1).numero, 1.5);
    EXPECT_EQ(h.celda(2, 2).numero, 2);
    EXPECT_TRUE(h.celda(3, 2).vacia()); // an empty text is no value
    EXPECT_TRUE(h.celda(5, 2).vacia());
    // The smallest row, not the first one in the file, which is 5.
    EXPECT_EQ(h.primeraFila, 2);
    EXPECT_EQ(h.ultimaFila, 5);
    EXPECT_EQ(h.primeraColumna, 1);
    EXPECT_EQ(h.ultimaColumna, 4);
}

TEST(LectorHoja, LoQueEscribeElProgramaSeLee) {
    testenv::TempDir dir;
    const QString archivo = dir.file("escrito.xlsx");
    // Goes through the program's own writer, so writer and reader must agree on positions, both
    // counting rows and columns from 1. Guarda has to come before the read, which opens the file
    // by its path.
    sheet::Libro l(archivo);
    l.Valor(4, 2, QStringLiteral("A-1"));
    l.Valor(4, 3, 3.0);
    l.Valor(9, 4, QString::fromUtf8("último"));
    l.Guarda();
    const sheet::Hoja h = sheet::LeeHoja(archivo);
    EXPECT_EQ(h.primeraFila, 4);
    EXPECT_EQ(h.ultimaFila, 9);
    EXPECT_EQ(h.celda(4, 2).texto, "A-1");
    EXPECT_TRUE(h.celda(4, 3).esNumero());
    EXPECT_EQ(h.celda(4, 3).numero, 3.0);
    EXPECT_EQ(h.celda(9, 4).texto, QString::fromUtf8("último"));
}

TEST(LectorHoja, ArchivosQueSeRechazan) {
    testenv::TempDir dir;
    // Each case holds a full set of parts and a fragment of the expected message. Matching the
    // message shows that the file was refused for the intended reason and not for some other
    // defect in it.
    struct Caso {
        const char* nombre;
        QMap<QString, QByteArray> partes;
        const char* error; // part of the message
    };
    auto conDtd = libroBasico("");
    // The entity would expand to just ten characters, far below the size limit, so it is the
    // document type declaration itself that must be refused, whatever it would expand to.
    conDtd["xl/worksheets/sheet1.xml"] =
        R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY e "xxxxxxxxxx">]><worksheet><sheetData><row r="1"><c r="A1" t="str"><v>&e;</v></c></row></sheetData></worksheet>)";
    // 300,000 characters in one cell, three times the maxParte set below, in otherwise valid XML.
    auto grande = libroBasico(QString(R"(<row r="1"><c r="A1" t="str"><v>%1</v></c></row>)").arg(QString(300000, 'x')));
    // The relationship stays while its part goes, so the error has to name the path the target
    // resolves to.
    auto sinHoja = libroBasico("");
    sinHoja.remove("xl/worksheets/sheet1.xml");
    // a target that climbs out of the archive's folders is still a name inside the archive
    auto fuera = libroBasico("");
    // Resolved from xl/, the first .. uses up that folder and the other three remain, hence
    // ../../../etc/passwd in the expected message. That name is looked up among the archive's
    // entries, and none matches.
    fuera["xl/_rels/workbook.xml.rels"] = relaciones({{"rId1", "../../../../etc/passwd"}}).toUtf8();
    // The cell is never closed, so the row's end tag does not match.
    auto roto = libroBasico("<row><c><v>1</v></row>");
    // the refusal names the cell: a second one, past the first
    auto sinTexto = libroBasico(R"(<row r="4"><c r="B4" t="str"><v>x</v></c><c r="C4" t="s"><v>3</v></c></row>)");
    // The last case has no shared strings part, so index 3 in C4 points to nothing. B4 before it
    // is valid, which shows that the message names the failing cell and not the first one.
    Caso casos[] = {
        {"dtd.xlsx", conDtd, "tipo de documento"},
        {"grande.xlsx", grande, "excede"},
        {"sinhoja.xlsx", sinHoja, "no tiene la parte xl/worksheets/sheet1.xml"},
        {"fuera.xlsx", fuera, "no tiene la parte ../../../etc/passwd"},
        {"roto.xlsx", roto, "no es XML"},
        {"sintexto.xlsx", sinTexto, "La celda C4 de la hoja remite a un texto"},
    };
    sheet::Limites lim;
    // Low enough to refuse the large sheet, yet well above the size of the other cases' parts, so
    // those still fail for their own reasons.
    lim.maxParte = 100000;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString archivo = dir.file(c.nombre);
        escribeZip(archivo, c.partes);
        try {
            sheet::LeeHoja(archivo, lim);
            ADD_FAILURE() << "read";
        } catch (const sheet::Error& e) {
            EXPECT_TRUE(e.texto().contains(QString::fromUtf8(c.error))) << e.texto().toStdString();
        }
    }
    // neither a workbook nor a file
    const QString texto = dir.file("texto.xlsx");
    QFile f(texto);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("clave,1\n");
    // Closing flushes the text to disk; the reader opens the file separately by name.
    f.close();
    EXPECT_THROW(sheet::LeeHoja(texto), sheet::Error);
    // A missing file gives the same exception type as a damaged one, so a caller needs one handler
    // for both.
    EXPECT_THROW(sheet::LeeHoja(dir.file("no-existe.xlsx")), sheet::Error);
}

TEST(LectorHoja, LibroXls) {
    testenv::TempDir dir;
    const QString archivo = dir.file("viejo.xls");
    QFile f(archivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // This builder counts rows and columns from 0 while the reader counts from 1: {2, 1} is read
    // back as row 3, column 2, and {5, 3} as row 6, column 4.
    f.write(xls_prueba::libro(QStringLiteral("Conteo"), {{2, 1, QStringLiteral("TOR0001")},
                                                          {2, 3, 2.5},
                                                          {4, 2, QString::fromUtf8("Ñandú")},
                                                          {5, 3, 7.0}}));
    f.close();
    const sheet::Hoja h = sheet::LeeHoja(archivo);
    EXPECT_EQ(h.nombre, "Conteo");
    EXPECT_EQ(h.primeraFila, 3);
    EXPECT_EQ(h.ultimaFila, 6);
    EXPECT_EQ(h.primeraColumna, 2);
    EXPECT_EQ(h.ultimaColumna, 4);
    EXPECT_EQ(h.celda(3, 2).tipo, sheet::TipoCelda::Texto);
    EXPECT_EQ(h.celda(3, 2).texto, "TOR0001");
    EXPECT_TRUE(h.celda(3, 4).esNumero());
    EXPECT_EQ(h.celda(3, 4).numero, 2.5);
    EXPECT_EQ(h.celda(3, 4).texto, "2.5");
    EXPECT_EQ(h.celda(5, 3).texto, QString::fromUtf8("Ñandú"));
    // The number 7.0 reads as "7", with no decimal part, just as 2.5 reads as "2.5".
    EXPECT_EQ(h.celda(6, 4).texto, "7");
    // Inside the used range but never written, so it is empty.
    EXPECT_TRUE(h.celda(4, 2).vacia());

    // the signature of a compound file and nothing after it
    const QString roto = dir.file("roto.xls");
    QFile r(roto);
    ASSERT_TRUE(r.open(QIODevice::WriteOnly));
    // 108 bytes in all, less than the 512-byte header of a compound file, so the signature matches
    // but the header cannot be complete.
    r.write(QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(100, 'x'));
    r.close();
    EXPECT_THROW(sheet::LeeHoja(roto), sheet::Error);
}

} // namespace

namespace {

// Numbers are dates by their cell style's number format (built-in or the workbook's own), in the
// workbook's date system; quoted text, colours and conditions in a format are no date.
TEST(LectorHoja, FechasPorSuFormatoDeNumero) {
    testenv::TempDir dir;
    // A cell's s attribute is a zero-based position in cellXfs, not a format id: s="2" is format
    // 164. The entry in cellStyleXfs is there to be skipped; counting it would shift every
    // position and turn the unstyled A1 into a date. Formats 165, 166 and 168 contain a d or an m
    // only inside quotes, a colour or after a backslash, so they stay numbers, whereas [h]:mm is a
    // time despite its brackets.
    const QByteArray estilos =
        R"(<?xml version="1.0"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<numFmts><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/><numFmt numFmtId="165" formatCode="0.00&quot; d&quot;"/>)"
        R"(<numFmt numFmtId="166" formatCode="[Red]0.00"/><numFmt numFmtId="167" formatCode="[h]:mm"/>)"
        R"(<numFmt numFmtId="168" formatCode="0\m"/></numFmts>)"
        R"(<cellStyleXfs><xf numFmtId="14"/></cellStyleXfs>)"
        R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/>)"
        R"(<xf numFmtId="166"/><xf numFmtId="167"/><xf numFmtId="22"/><xf numFmtId="168"/><xf numFmtId="4"/></cellXfs></styleSheet>)";
    // The whole part of a serial counts days and the fraction is the time of day: 0.75 is 18:00
    // and 45000.5 is noon. L1 has a date style but holds a shared text, which must stay text even
    // though it looks like a date.
    auto partes = libroBasico(
        R"(<row r="1"><c r="A1"><v>45000</v></c><c r="B1" s="1"><v>45000</v></c><c r="C1" s="2"><v>45658</v></c>)"
        R"(<c r="D1" s="3"><v>45000</v></c><c r="E1" s="4"><v>45000</v></c><c r="F1" s="5"><v>0.75</v></c>)"
        R"(<c r="G1" s="6"><v>45000.5</v></c><c r="H1" s="7"><v>3</v></c><c r="I1" s="8"><v>45000</v></c>)"
        R"(<c r="J1" s="1"><v>59</v></c><c r="K1" s="1"><v>61</v></c><c r="L1" s="1" t="s"><v>0</v></c></row>)");
    partes["xl/styles.xml"] = estilos;
    partes["xl/sharedStrings.xml"] =
        R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>2025-01-01</t></si></sst>)";
    const QString archivo = dir.file("fechas.xlsx");
    escribeZip(archivo, partes);
    const sheet::Hoja h = sheet::LeeHoja(archivo);
    // The text of a date takes its form from the value: date alone for a whole serial, time alone
    // below 1, both otherwise. Serial 59 is 28 February 1900 and 61 is 1 March, since 60 stands
    // for the day that did not exist.
    struct Caso {
        int col;
        sheet::TipoCelda tipo;
        const char* texto;
    } casos[] = {
        {1, sheet::TipoCelda::Numero, "45000"},
        {2, sheet::TipoCelda::Fecha, "2023-03-15"},
        {3, sheet::TipoCelda::Fecha, "2025-01-01"},
        {4, sheet::TipoCelda::Numero, "45000"},
        {5, sheet::TipoCelda::Numero, "45000"},
        {6, sheet::TipoCelda::Fecha, "18:00:00"},
        {7, sheet::TipoCelda::Fecha, "2023-03-15 12:00:00"},
        {8, sheet::TipoCelda::Numero, "3"},
        {9, sheet::TipoCelda::Numero, "45000"},
        // the 1900 system counts a 29th of February that never was
        {10, sheet::TipoCelda::Fecha, "1900-02-28"},
        {11, sheet::TipoCelda::Fecha, "1900-03-01"},
        {12, sheet::TipoCelda::Texto, "2025-01-01"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.col);
        EXPECT_EQ(h.celda(1, c.col).tipo, c.tipo);
        EXPECT_EQ(h.celda(1, c.col).texto, QString::fromUtf8(c.texto));
    }
    // The serial stays available in numero after the cell is recognised as a date.
    EXPECT_EQ(h.celda(1, 2).numero, 45000);

    // the same serial in a workbook counting from 1904
    auto p1904 = partes;
    // The 1904 system starts 1462 days later, so 45000 moves from 2023-03-15 to 2027-03-16. The
    // styles are the same, so B1 is still a date and only the day changes.
    p1904["xl/workbook.xml"] = libroDeUnaHoja().replace("<sheets>", R"(<workbookPr date1904="1"/><sheets>)").toUtf8();
    const QString a1904 = dir.file("fechas1904.xlsx");
    escribeZip(a1904, p1904);
    EXPECT_EQ(sheet::LeeHoja(a1904).celda(1, 2).texto, "2027-03-16");

    // dates the program writes are dates when read back
    const QString escrito = dir.file("escrito.xlsx");
    sheet::Libro l(escrito);
    l.Valor(1, 1, QDate(2026, 12, 17));
    l.Valor(1, 2, QDateTime(QDate(2026, 1, 2), QTime(8, 30)));
    // A plain number beside the dates, to show that the date format the writer applies does not
    // spread to other cells.
    l.Valor(1, 3, 7.0);
    l.Guarda();
    const sheet::Hoja e = sheet::LeeHoja(escrito);
    EXPECT_EQ(e.celda(1, 1).tipo, sheet::TipoCelda::Fecha);
    EXPECT_EQ(e.celda(1, 1).texto, "2026-12-17");
    EXPECT_EQ(e.celda(1, 2).texto, "2026-01-02 08:30:00");
    EXPECT_EQ(e.celda(1, 3).tipo, sheet::TipoCelda::Numero);
}

} // namespace
