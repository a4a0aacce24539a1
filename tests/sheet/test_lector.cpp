// Workbooks read back through lib/sheet: the active sheet, its used range, each cell's kind and
// value; archives built part by part to show what a hostile or odd file does.

#include "sheet/lector.h"
#include "sheet/libro.h"
#include "support/testenv.h"
#include "support/xls_prueba.h"

#include <QFile>
#include <QMap>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

const char* const Tipos = R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)";

QString libroDeUnaHoja() {
    return QStringLiteral(
               R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
               R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
               R"(<sheet name="Hoja1" sheetId="1" r:id="rId1"/></sheets></workbook>)");
}

QString relaciones(const QMap<QString, QString>& destinos) {
    QString r = QStringLiteral(R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)");
    for (auto it = destinos.begin(); it != destinos.end(); ++it)
        r += QStringLiteral(R"(<Relationship Id="%1" Type="x" Target="%2"/>)").arg(it.key(), it.value());
    return r + QStringLiteral("</Relationships>");
}

QString hoja(const QString& filas) {
    return QStringLiteral(R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)") +
           filas + QStringLiteral("</sheetData></worksheet>");
}

// An .xlsx made of the given parts, each stored as it is.
void escribeZip(const QString& archivo, const QMap<QString, QByteArray>& partes) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(archivo).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    std::vector<QByteArray> guardadas; // libzip reads the buffers on close
    guardadas.reserve(size_t(partes.size()));
    for (auto it = partes.begin(); it != partes.end(); ++it) {
        guardadas.push_back(it.value());
        zip_source_t* s = zip_source_buffer(z, guardadas.back().constData(), zip_uint64_t(guardadas.back().size()), 0);
        ASSERT_GE(zip_file_add(z, it.key().toUtf8().constData(), s, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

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
    partes["xl/sharedStrings.xml"] =
        QByteArray(R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                   R"(<si><t>Ñandú</t></si><si><r><t>ric</t></r><r><t>o</t></r><rPh><t>FON</t></rPh></si></sst>)");
    escribeZip(archivo, partes);

    const sheet::Hoja h = sheet::LeeHoja(archivo);
    EXPECT_EQ(h.nombre, "Hoja1");
    // a cell with a style and no value is not part of the range
    EXPECT_EQ(h.primeraFila, 3);
    EXPECT_EQ(h.ultimaFila, 7);
    EXPECT_EQ(h.primeraColumna, 2);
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
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.fila << "," << c.col);
        const sheet::Celda celda = h.celda(c.fila, c.col);
        EXPECT_EQ(celda.tipo, c.tipo);
        EXPECT_EQ(celda.texto, QString::fromUtf8(c.texto));
        EXPECT_EQ(celda.numero, c.numero);
    }
}

TEST(LectorHoja, LaHojaActivaYSusReferenciasOmitidas) {
    testenv::TempDir dir;
    const QString archivo = dir.file("activa.xlsx");
    const QByteArray libro = R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                             R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                             R"(<bookViews><workbookView activeTab="1"/></bookViews><sheets>)"
                             R"(<sheet name="Primera" sheetId="1" r:id="rId1"/><sheet name="Segunda" sheetId="2" r:id="rId7"/>)"
                             R"(</sheets></workbook>)";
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
    EXPECT_EQ(h.celda(2, 3).numero, 7);
    EXPECT_EQ(h.ultimaFila, 2);
}

TEST(LectorHoja, LoQueEscribeElProgramaSeLee) {
    testenv::TempDir dir;
    const QString archivo = dir.file("escrito.xlsx");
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
    struct Caso {
        const char* nombre;
        QMap<QString, QByteArray> partes;
        const char* error; // part of the message
    };
    auto conDtd = libroBasico("");
    conDtd["xl/worksheets/sheet1.xml"] =
        R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY e "xxxxxxxxxx">]><worksheet><sheetData><row r="1"><c r="A1" t="str"><v>&e;</v></c></row></sheetData></worksheet>)";
    auto grande = libroBasico(QString(R"(<row r="1"><c r="A1" t="str"><v>%1</v></c></row>)").arg(QString(300000, 'x')));
    auto sinHoja = libroBasico("");
    sinHoja.remove("xl/worksheets/sheet1.xml");
    // a target that climbs out of the archive's folders is still a name inside the archive
    auto fuera = libroBasico("");
    fuera["xl/_rels/workbook.xml.rels"] = relaciones({{"rId1", "../../../../etc/passwd"}}).toUtf8();
    auto roto = libroBasico("<row><c><v>1</v></row>");
    auto sinTexto = libroBasico(R"(<row r="1"><c r="A1" t="s"><v>3</v></c></row>)");
    Caso casos[] = {
        {"dtd.xlsx", conDtd, "tipo de documento"},
        {"grande.xlsx", grande, "excede"},
        {"sinhoja.xlsx", sinHoja, "no tiene la parte xl/worksheets/sheet1.xml"},
        {"fuera.xlsx", fuera, "no tiene la parte ../../../etc/passwd"},
        {"roto.xlsx", roto, "no es XML"},
        {"sintexto.xlsx", sinTexto, "remite a un texto"},
    };
    sheet::Limites lim;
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
    f.close();
    EXPECT_THROW(sheet::LeeHoja(texto), sheet::Error);
    EXPECT_THROW(sheet::LeeHoja(dir.file("no-existe.xlsx")), sheet::Error);
}

TEST(LectorHoja, LibroXls) {
    testenv::TempDir dir;
    const QString archivo = dir.file("viejo.xls");
    QFile f(archivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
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
    EXPECT_EQ(h.celda(6, 4).texto, "7");
    EXPECT_TRUE(h.celda(4, 2).vacia());

    // the signature of a compound file and nothing after it
    const QString roto = dir.file("roto.xls");
    QFile r(roto);
    ASSERT_TRUE(r.open(QIODevice::WriteOnly));
    r.write(QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(100, 'x'));
    r.close();
    EXPECT_THROW(sheet::LeeHoja(roto), sheet::Error);
}

} // namespace
