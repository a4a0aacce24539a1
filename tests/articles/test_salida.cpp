// What leaves the label list without a window: the rows file byte for byte, the label program's
// start (a script in its place records what it was given), the workbook read back and the print
// table of the templates.

#include "etiquetas_prueba.h"

#include "articles/col_salida.h"
#include "base/comun.h"
#include "support/lector_xlsx.h"
#include "sheet/lector.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QThread>

using namespace etiquetas;
using namespace prueba_etiquetas;

namespace {

// The text must be a number that Currency::fromString can read, because the result is dereferenced
// without a check.
Currency pesos(const char* t) {
    return *Currency::fromString(QString::fromLatin1(t));
}

// A row for llena to load. The position in precios decides the list: {"10", "12"} sets list 1 to
// 10 and list 2 to 12, and {} sets no price.
struct Fila {
    bool imprimir;
    const char* clave;
    const char* articulo; // UTF-8
    int cantidad;
    const char* localizacion;
    std::vector<const char*> precios; // per selected list; nullptr: none
};

class Salida : public Base {
protected:
    // The list as the window holds it after its sources ran.
    void llena(int listas, bool registrado, const std::vector<Fila>& filas) {
        // The tests that loop over cases call llena again on the same et, so the lists of the case
        // before must go first or they would pile up.
        et->tIDPrecio.clear();
        et->tNomPrecio.clear();
        for (int i = 1; i <= listas; ++i) {
            // The ids follow the list number: list 1 gets 11 and list 2 gets 12.
            et->tIDPrecio << QString::number(10 + i);
            et->tNomPrecio << QStringLiteral("Lista %1").arg(i);
        }
        // The stored flag runs opposite to the parameter: true gives "N" and false gives "S". With
        // "S" the expected rows carry the location, with "N" they leave it out.
        et->Artnagreg = registrado ? QStringLiteral("N") : QStringLiteral("S");
        // This has to come after the lists are set, since the price fields filled below are
        // reached by list number. Nothing else here empties mArt, so the looping tests also rely
        // on it to drop the rows of the previous case.
        et->CreaCampos();
        for (const Fila& f : filas) {
            const int r = et->mArt.append();
            et->mArt.set(r, fImprimir, f.imprimir);
            et->mArt.set(r, fClave, QString::fromUtf8(f.clave));
            et->mArt.set(r, fArticulo, QString::fromUtf8(f.articulo));
            et->mArt.set(r, fCantidad, f.cantidad);
            et->mArt.set(r, fLocalizacion, QString::fromUtf8(f.localizacion));
            // A nullptr price leaves the field as append() made it, which the rows file shows as
            // nothing between two commas.
            for (int i = 0; i < int(f.precios.size()); ++i)
                if (f.precios[size_t(i)]) et->mArt.set(r, et->campoPrecio(i + 1), pesos(f.precios[size_t(i)]));
        }
    }

    QString programa() { return programaFalso(dir.file(QStringLiteral("bin"))); }
    QStringList llamada() { return llamadaFalsa(dir.file(QStringLiteral("bin"))); }
    // A file that cannot be opened gives the same empty result as an empty file; the callers
    // compare with non-empty bytes, so both fail there.
    QByteArray lee(const QString& ruta) {
        QFile f(ruta);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// A row is key, quantity, price, location and name, ended by CR LF. The price is left out when
// there are no lists, and the location when the article is registered. With two lists priced 10
// and 12 the row carries 12, the last one.
TEST_F(Salida, ArchivoDeRenglones) {
    abre();
    core();
    // The expected bytes are one per accented letter: Ñ is D1, ñ is F1 and ú is FA. The literals
    // are cut after D1 and F1 because the next characters, 1 and a, are hexadecimal digits and
    // would otherwise be read as part of the escape.
    struct Caso {
        const char* nombre;
        int listas;
        bool registrado;
        std::vector<Fila> filas;
        QByteArray esperado;
    } casos[] = {
        {"registrado sin lista", 0, true, {{true, "A1", "Tornillo", 3, "", {}}}, "A1,3,Tornillo\r\n"},
        {"registrado una lista", 1, true,
         {{true, "A1", "Tornillo", 3, "", {"12.5"}}, {true, "A2", "Clavo", 1, "", {"100"}}, {true, "A3", "Taquete", 2, "", {nullptr}}},
         "A1,3,12.5,Tornillo\r\nA2,1,100,Clavo\r\nA3,2,,Taquete\r\n"},
        {"dos listas: solo la ultima", 2, true, {{true, "A1", "Tornillo", 1, "", {"10", "12"}}}, "A1,1,12,Tornillo\r\n"},
        {"precio exacto", 1, true, {{true, "A1", "Tornillo", 1, "", {"0.0105"}}, {true, "A2", "Clavo", 1, "", {"1234.5670"}}},
         "A1,1,0.0105,Tornillo\r\nA2,1,1234.567,Clavo\r\n"},
        {"no registrado una lista", 1, false, {{true, "X1", "Caja", 2, "Pasillo 1", {nullptr}}, {true, "X2", "Cinta", 4, "P2", {"7.25"}}},
         "X1,2,,Pasillo 1,Caja\r\nX2,4,7.25,P2,Cinta\r\n"},
        {"no registrado sin lista", 0, false, {{true, "X1", "Caja", 2, "Pasillo 1", {}}}, "X1,2,Pasillo 1,Caja\r\n"},
        {"sin marcar y en orden de captura", 1, true,
         {{true, "Z9", "Zeta", 1, "", {"1"}}, {false, "B1", "Omitido", 5, "", {"2"}}, {true, "A1", "Alfa", 2, "", {"3"}}},
         "Z9,1,1,Zeta\r\nA1,2,3,Alfa\r\n"},
        {"acentos y comas sin escapar", 0, false, {{true, "Ñ1", "Llave ñandú, 1/2\"", 1, "Pasillo, 3", {}}},
         "\xd1" "1,1,Pasillo, 3,Llave \xf1" "and\xfa, 1/2\"\r\n"},
        {"nada marcado", 1, true, {{false, "A1", "Tornillo", 1, "", {"1"}}}, ""},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        llena(k.listas, k.registrado, k.filas);
        EXPECT_EQ(ArchivoBar(*et), k.esperado);
    }
}

// Each case goes through ImprimeBar, which stores the format, writes the rows file and then starts
// the program. The state tells how far it got, and the checks on the file and on the recorded call
// confirm it.
TEST_F(Salida, ProgramaDeEtiquetas) {
    abre();
    core();
    const QString exe = programa();
    // The closing slash belongs to the value: the expected /f= argument is this text followed
    // directly by the format name and .btw.
    const QString carpeta = dir.file(QStringLiteral("formatos")) + QLatin1Char('/');
    QDir().mkpath(carpeta);
    // The format files have to exist, since a missing one ends in NoIniciado. The third name holds
    // a quote and semicolons, which a shell would take as the end of the argument and a new
    // command.
    for (const char* f : {"Precio grande.btw", "Chica.btw", "x\"; touch hecho; \".btw"}) {
        QFile b(carpeta + QString::fromUtf8(f));
        ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    }
    // A file newly created by QFile has no execute permission. Removing an older one first keeps
    // its mode from being taken over.
    QFile::remove(dir.file(QStringLiteral("bin/noejecutable")));
    {
        // The block closes the file before the cases run, so its content is on disk by then.
        QFile n(dir.file(QStringLiteral("bin/noejecutable")));
        ASSERT_TRUE(n.open(QIODevice::WriteOnly));
        n.write("#!/bin/sh\n");
    }
    // This folder is created below, unlike no/hay/carpeta, which is left missing so that the write
    // fails.
    const QString texto = dir.file(QStringLiteral("salida/ARTS_PRECIO.TXT"));
    QDir().mkpath(dir.file(QStringLiteral("salida")));
    // The program's own folder is the working folder it should be started in, so it comes first in
    // the recorded call.
    const QString bin = QFileInfo(exe).absolutePath();

    // estado and escrito are separate because a program that does not start still leaves the rows
    // file behind, while SinArticulos and ErrorArchivo leave none.
    struct Caso {
        const char* nombre;
        QString programa;
        QString formato;
        QString parametros;
        QString archivo;
        bool marcado;
        SalidaBar::Estado estado;
        bool escrito;
        QStringList argumentos; // after the working folder; empty: not started
    } casos[] = {
        {"formato con espacios", exe, "Precio grande", "/P /X", texto, true, SalidaBar::Iniciado, true,
         {"/f=" + carpeta + "Precio grande.btw", "/P", "/X"}},
        {"parametros entre comillas", exe, "Chica", "/P \"/PRN=Zebra de bodega\"  /C=2", texto, true,
         SalidaBar::Iniciado, true, {"/f=" + carpeta + "Chica.btw", "/P", "/PRN=Zebra de bodega", "/C=2"}},
        {"nada pasa por un shell", exe, QString::fromUtf8("x\"; touch hecho; \""), "; touch hecho2", texto, true,
         SalidaBar::Iniciado, true, {"/f=" + carpeta + "x\"; touch hecho; \".btw", ";", "touch", "hecho2"}},
        {"sin renglones marcados", exe, "Chica", "/P", texto, false, SalidaBar::SinArticulos, false, {}},
        {"programa inexistente", dir.file("bin/no-hay"), "Chica", "/P", texto, true, SalidaBar::NoIniciado, true, {}},
        {"programa no ejecutable", dir.file("bin/noejecutable"), "Chica", "/P", texto, true, SalidaBar::NoIniciado, true, {}},
        {"programa es carpeta", bin, "Chica", "/P", texto, true, SalidaBar::NoIniciado, true, {}},
        {"formato vacio", exe, "", "/P", texto, true, SalidaBar::NoIniciado, true, {}},
        {"formato borrado", exe, "Ya no existe", "/P", texto, true, SalidaBar::NoIniciado, true, {}},
        {"archivo imposible", exe, "Chica", "/P", dir.file("no/hay/carpeta/a.txt"), true, SalidaBar::ErrorArchivo, false, {}},
        {"archivo sin nombre", exe, "Chica", "/P", QString(), true, SalidaBar::ErrorArchivo, false, {}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        // The file and the record of the previous case would make this one pass or fail for the
        // wrong reason.
        QFile::remove(texto);
        QFile::remove(dir.file(QStringLiteral("bin/llamada.txt")));
        // One row with one list, so a written file must hold A1,2,12.5,Tornillo. With marcado
        // false nothing is ticked and no file may appear.
        llena(1, true, {{k.marcado, "A1", "Tornillo", 2, "", {"12.5"}}});
        et->BarExe = k.programa;
        et->BarParam = k.parametros;
        et->BarText = k.archivo;
        et->CarpetaFmt = carpeta;
        const SalidaBar r = ImprimeBar(*et, k.formato);
        EXPECT_EQ(r.estado, k.estado);
        // the format is stored at once, whatever follows
        EXPECT_EQ(ajustes::Lee(*registro, ajustes::Formato), k.formato);
        EXPECT_EQ(QFile::exists(texto), k.escrito && k.archivo == texto);
        if (k.escrito) {
            EXPECT_EQ(lee(texto), QByteArray("A1,2,12.5,Tornillo\r\n"));
        }
        // A started program gives no text and the other states give one. For ErrorArchivo the
        // wording is left open and must just not be empty.
        switch (k.estado) {
        case SalidaBar::SinArticulos: EXPECT_EQ(r.texto, MsgSinSeleccion); break;
        case SalidaBar::NoIniciado: EXPECT_EQ(r.texto, MsgNoImprimio); break;
        case SalidaBar::ErrorArchivo: EXPECT_FALSE(r.texto.isEmpty()); break;
        case SalidaBar::Iniciado: EXPECT_TRUE(r.texto.isEmpty()); break;
        }
        if (k.argumentos.isEmpty()) {
            // A program started by mistake would write its record a little later, so the test
            // waits before it looks for the absence of the file.
            QThread::msleep(50);
            EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("bin/llamada.txt"))));
        } else {
            // The record is the working folder followed by the arguments, one entry each. An
            // argument with spaces such as /PRN=Zebra de bodega must therefore come back as a
            // single entry.
            EXPECT_EQ(llamada(), QStringList{bin} + k.argumentos);
        }
    }
    // If a shell had read the format name or the parameters, touch would have created these two
    // files in the working folder.
    EXPECT_FALSE(QFile::exists(bin + QStringLiteral("/hecho")));
    EXPECT_FALSE(QFile::exists(bin + QStringLiteral("/hecho2")));
}

// The old file has 4096 bytes and the new content 15, so writing over it without truncating would
// leave 4081 old bytes at the end. The program does not exist, which shows that the file is
// written before the start is tried.
TEST_F(Salida, ArchivoSeReemplazaEntero) {
    abre();
    core();
    const QString texto = dir.file(QStringLiteral("ARTS.TXT"));
    {
        QFile f(texto);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'v'));
    }
    llena(0, true, {{true, "A1", "Tornillo", 1, "", {}}});
    et->BarText = texto;
    et->BarExe = dir.file(QStringLiteral("no-hay"));
    EXPECT_EQ(ImprimeBar(*et, QStringLiteral("F")).estado, SalidaBar::NoIniciado);
    EXPECT_EQ(lee(texto), QByteArray("A1,1,Tornillo\r\n"));
}

// The workbook is read back twice: LeeHoja gives the sheet name, headings and last row, and
// lector_xlsx the raw value, type and number format of single cells.
TEST_F(Salida, LibroCenefa) {
    abre();
    core();
    llena(2, true,
          {{true, "00123", "Tornillo ñ", 3, "", {"10", "1234.5"}}, {false, "0007", "Clavo", 1, "", {nullptr, "0.005"}}});
    // The column kind decides how a cell is stored: SiNo as the text S or N, Texto as text with
    // format @, General as a plain number and Moneda as a number with #,##0.00.
    const QList<ColumnaLibro> columnas{{fImprimir, "Imprimir", ColumnaLibro::SiNo},
                                       {fClave, "Clave", ColumnaLibro::Texto},
                                       {fArticulo, QString::fromUtf8("Artículo"), ColumnaLibro::Texto},
                                       {fCantidad, "Etiquetas", ColumnaLibro::General},
                                       {et->campoPrecio(1), "P1: Lista 1", ColumnaLibro::Moneda},
                                       {et->campoPrecio(2), "P2: Lista 2", ColumnaLibro::Moneda}};
    const QString archivo = dir.file(QStringLiteral("cenefa.xlsx"));
    // The list {1, 0} holds row numbers of mArt, so its row 1 lands on sheet row 3 and its row 0
    // on sheet row 4. Unticked rows are exported too.
    ExportaLibro(et->mArt, columnas, {1, 0}, archivo, QDate(2026, 3, 7));

    const sheet::Hoja h = sheet::LeeHoja(archivo);
    EXPECT_EQ(h.nombre, "Cenefa");
    EXPECT_EQ(h.celda(1, 1).texto, QStringLiteral("Cenefa - ") + Date2Str(QDate(2026, 3, 7)));
    const QStringList titulos{"Imprimir", "Clave", QString::fromUtf8("Artículo"), "Etiquetas", "P1: Lista 1", "P2: Lista 2"};
    for (int c = 0; c < titulos.size(); ++c) EXPECT_EQ(h.celda(2, c + 1).texto, titulos[c]);
    // One title row, one heading row and two articles make four.
    EXPECT_EQ(h.ultimaFila, 4);
    // rows in the order given: the grid's
    const lector_xlsx::Hoja x = lector_xlsx::Lee(archivo);
    // 0007 keeps its zeros because it is text. E3 has no price but keeps the money format, and the
    // 0.005 of F3 is stored rounded to cents as 0.01.
    struct Celda {
        const char* ref;
        const char* valor;
        bool texto;
        const char* formato;
    } celdas[] = {
        {"A3", "N", true, "General"},       {"B3", "0007", true, "@"},        {"C3", "Clavo", true, "@"},
        {"D3", "1", false, "General"},      {"E3", "", false, "#,##0.00"},    {"F3", "0.01", false, "#,##0.00"},
        {"A4", "S", true, "General"},       {"B4", "00123", true, "@"},       {"C4", "Tornillo ñ", true, "@"},
        {"E4", "10", false, "#,##0.00"},    {"F4", "1234.5", false, "#,##0.00"},
    };
    for (const Celda& k : celdas) {
        SCOPED_TRACE(k.ref);
        const lector_xlsx::Celda c = x.celda(QString::fromLatin1(k.ref));
        EXPECT_EQ(c.valor, QString::fromUtf8(k.valor));
        // An empty cell has no value whose type could be compared, so just its format is checked.
        if (*k.valor) {
            EXPECT_EQ(c.texto, k.texto);
        }
        EXPECT_EQ(c.formato, QString::fromLatin1(k.formato));
    }
    // a file that cannot be written is an error the window shows
    EXPECT_THROW(ExportaLibro(et->mArt, columnas, {0}, dir.file(QStringLiteral("no/hay/x.xlsx")), QDate(2026, 3, 7)),
                 sheet::Error);
}

TEST_F(Salida, TablaDeImpresion) {
    abre();
    guarda(ajustes::listaprecios.numero(1), QStringLiteral("11"));
    guarda(ajustes::listaprecios.numero(2), QStringLiteral("12"));
    guarda(ajustes::CampoPartEtiqueta.numero(1), QStringLiteral("501")); // MARCA
    guarda(ajustes::CampoPartEtiqueta.numero(2), QStringLiteral("504")); // COLOR, a list
    const int tor1 = id(QStringLiteral("TOR0001")), tor2 = id(QStringLiteral("TOR0002")), tor3 = id(QStringLiteral("TOR0003"));
    // COLOR holds the id of a list entry, and the print table must show that entry's text, Negro,
    // instead of 542.
    bd->exec(QStringLiteral("UPDATE LIBRES_ARTICULOS SET COLOR = 542 WHERE ARTICULO_ID = %1").arg(tor1));
    // NULL in both columns must come out as empty text, in the plain column as well as in the list
    // one.
    bd->exec(QStringLiteral("UPDATE LIBRES_ARTICULOS SET COLOR = NULL, MARCA = NULL WHERE ARTICULO_ID = %1").arg(tor2));
    core();
    ASSERT_EQ(et->tCampPart, (QStringList{"kMARCA", "kCOLOR"}));
    ASSERT_TRUE(et->AgregaArt(QStringLiteral("TOR0001"), 0, 3));
    ASSERT_TRUE(et->AgregaArt(QStringLiteral("TOR0002"), 0, 1));
    ASSERT_TRUE(et->AgregaArt(QStringLiteral("TOR0003"), 0, 2));
    const int r1 = fila(tor1), r2 = fila(tor2), r3 = fila(tor3);
    et->mArt.set(r3, fImprimir, false);
    // a discounted price in the first list
    et->mArt.set(r1, et->campoPrecioSN(1), pesos("9.99"));
    // a row below one label gives nothing
    const int r0 = et->mArt.append();
    // This row is ticked, so its quantity of 0 is the one reason for it to give no label.
    et->mArt.set(r0, fImprimir, true);
    et->mArt.set(r0, fClave, QStringLiteral("CERO"));
    et->mArt.set(r0, fCantidad, 0);
    et->LlenaTabla();

    // A reference, so the later calls to LlenaTabla are seen through it without fetching the table
    // again.
    const mt::Table& t = et->mArtImp;
    // TOR0001 gives 3 rows and TOR0002 gives 1. The unticked TOR0003 and the row with quantity 0
    // give none.
    ASSERT_EQ(t.rowCount(), 4);
    const QString marca1 = bd->valor(QStringLiteral("SELECT MARCA FROM LIBRES_ARTICULOS WHERE ARTICULO_ID = %1").arg(tor1));
    // Without a brand on TOR0001 the comparison below would set empty against empty and prove
    // nothing.
    ASSERT_FALSE(marca1.isEmpty());
    // The first list's price field carries no number while the second is Precio2, but the SN
    // fields are numbered from 1.
    const int precio = t.fieldIndex(u"Precio"), precio2 = t.fieldIndex(u"Precio2"), sn1 = t.fieldIndex(u"PrecioSN1");
    EXPECT_EQ(t.field(precio).type, mt::Type::Money);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Rows 0 to 2 are copies of r1 and row 3 comes from r2. Each copy keeps the full quantity
        // of its source, 3, and is told apart by fConsecutivo.
        const int origen = i < 3 ? r1 : r2;
        EXPECT_EQ(t.integer(i, fConsecutivo), i + 1);
        EXPECT_EQ(t.text(i, fClave), et->mArt.text(origen, fClave));
        EXPECT_EQ(t.integer(i, fCantidad), i < 3 ? 3 : 1);
        EXPECT_EQ(t.integer(i, fID), i < 3 ? tor1 : tor2);
        EXPECT_EQ(t.money(i, precio), et->mArt.money(origen, et->campoPrecio(1)));
        EXPECT_EQ(t.money(i, precio2), et->mArt.money(origen, et->campoPrecio(2)));
        EXPECT_EQ(t.money(i, sn1), et->mArt.money(origen, et->campoPrecioSN(1)));
        EXPECT_EQ(t.text(i, t.fieldIndex(u"kMARCA")), i < 3 ? marca1 : QString());
        EXPECT_EQ(t.text(i, t.fieldIndex(u"kCOLOR")), i < 3 ? QStringLiteral("Negro") : QString());
    }
    // The loop compares two tables with each other, so a price lost in both would pass there; this
    // pins the amount itself.
    EXPECT_EQ(t.money(0, sn1), pesos("9.99"));
    // refilled, not added to
    et->mArt.set(r1, fImprimir, false);
    et->LlenaTabla();
    // With r1 unticked just the one label of TOR0002 is left, and the numbering starts again at 1.
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.integer(0, fConsecutivo), 1);
    // nothing ticked: an empty table
    et->mArt.set(r2, fImprimir, false);
    et->mArt.set(r0, fImprimir, false);
    et->LlenaTabla();
    EXPECT_EQ(t.rowCount(), 0);
}

} // namespace
