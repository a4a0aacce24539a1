// Workbooks written by lib/sheet, read back from the file: values of each kind, bold ranges,
// widths, number formats (text keys stay text), frozen panes; new files never replace one
// already there.

#include "sheet/lector.h"
#include "sheet/libro.h"
#include "support/lector_xlsx.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

TEST(Libro, LoEscritoSeLeeDelArchivo) {
    testenv::TempDir dir;
    const QString archivo = dir.file(QStringLiteral("libro.xlsx"));
    sheet::Libro l(archivo);
    // formats set before and after the value, as a caller of a spreadsheet program does
    l.Negrita(1, 1, 6);
    l.Valor(1, 1, QStringLiteral("Folio"));
    l.Valor(1, 3, QString::fromUtf8("Año ñandú"));
    l.Formato(2, 1, sheet::Libro::FormatoTexto);
    l.Valor(2, 1, QStringLiteral("000123"));
    l.Valor(2, 2, 2.5);
    l.Valor(2, 3, qint64(-7));
    l.Valor(2, 4, QDateTime(QDate(2032, 7, 20), QTime(18, 30)));
    l.Valor(2, 5, QDate(2032, 7, 21));
    l.Valor(3, 2, QStringLiteral("=1+1")); // text, never a formula
    l.Formato(3, 3, QStringLiteral("0.00"));
    l.Valor(3, 3, 1.005);
    l.Ancho(1, 1, 50);
    l.Ancho(4, 10, 16);
    l.Congela(1, 0);
    l.Guarda();

    const lector_xlsx::Hoja h = lector_xlsx::Lee(archivo);
    struct Caso {
        const char* ref;
        QString valor;
        bool texto;
        bool negrita;
        QString formato;
    };
    const QString general = QStringLiteral("General");
    const Caso casos[] = {
        {"A1", QStringLiteral("Folio"), true, true, general},
        {"B1", QString(), false, true, general}, // bold though empty
        {"C1", QString::fromUtf8("Año ñandú"), true, true, general},
        {"F1", QString(), false, true, general},
        {"G1", QString(), false, false, QString()}, // outside the range: no cell at all
        {"A2", QStringLiteral("000123"), true, false, QStringLiteral("@")},
        {"B2", QStringLiteral("2.5"), false, false, general},
        {"C2", QStringLiteral("-7"), false, false, general},
        {"D2", QStringLiteral("48415.770833333336"), false, false, QStringLiteral("dd/mm/yyyy hh:mm")},
        {"E2", QStringLiteral("48416"), false, false, QStringLiteral("dd/mm/yyyy")},
        {"B3", QStringLiteral("=1+1"), true, false, general},
        {"C3", QStringLiteral("1.0049999999999999"), false, false, QStringLiteral("0.00")},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.ref);
        const lector_xlsx::Celda c = h.celda(QLatin1String(k.ref));
        if (c.valor.startsWith(QLatin1String("484")) || c.valor.startsWith(QLatin1String("1.00"))) {
            EXPECT_NEAR(c.valor.toDouble(), k.valor.toDouble(), 1e-9);
        } else {
            EXPECT_EQ(c.valor, k.valor);
        }
        EXPECT_EQ(c.texto, k.texto);
        EXPECT_EQ(c.negrita, k.negrita);
        EXPECT_EQ(c.formato, k.formato);
    }
    // widths as given (the file adds the font's padding below one character)
    ASSERT_TRUE(h.anchos.contains(1));
    EXPECT_NEAR(h.anchos.value(1), 50, 1);
    EXPECT_FALSE(h.anchos.contains(2));
    for (int c = 4; c <= 10; ++c)
        EXPECT_NEAR(h.anchos.value(c), 16, 1) << c;
    EXPECT_TRUE(h.congelada);
    EXPECT_EQ(h.filasCongeladas, 1);
    EXPECT_EQ(h.columnasCongeladas, 0);
}

TEST(Libro, SinPanelesCongeladosNiFormatos) {
    testenv::TempDir dir;
    const QString archivo = dir.file(QStringLiteral("plano.xlsx"));
    sheet::Libro l(archivo);
    l.Valor(1, 1, 3);
    l.Guarda();
    const lector_xlsx::Hoja h = lector_xlsx::Lee(archivo);
    EXPECT_FALSE(h.congelada);
    EXPECT_EQ(h.valor(QStringLiteral("A1")), QStringLiteral("3"));
    EXPECT_FALSE(h.celda(QStringLiteral("A1")).negrita);
}

// The worksheet's name as given; one a spreadsheet program refuses is an error and writes nothing.
TEST(Libro, NombreDeLaHoja) {
    testenv::TempDir dir;
    struct Caso {
        const char* nombre; // UTF-8
        bool valido;
    } casos[] = {{"Cenefa", true}, {"Año 2026", true}, {"", true}, {"a/b", false}, {"[x]", false},
                 {"Una hoja con un nombre de más de 31", false}};
    int n = 0;
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        const QString archivo = dir.file(QStringLiteral("h%1.xlsx").arg(++n));
        sheet::Libro l(archivo);
        l.NombreHoja(QString::fromUtf8(k.nombre));
        l.Valor(1, 1, 1);
        if (!k.valido) {
            EXPECT_THROW(l.Guarda(), sheet::Error);
            EXPECT_FALSE(QFile::exists(archivo));
            continue;
        }
        l.Guarda();
        EXPECT_EQ(sheet::LeeHoja(archivo).nombre, *k.nombre ? QString::fromUtf8(k.nombre) : QStringLiteral("Sheet1"));
    }
}

// A cell outside the sheet and a file that cannot be written are errors, not a silent nothing.
TEST(Libro, Errores) {
    testenv::TempDir dir;
    sheet::Libro l(dir.file(QStringLiteral("x.xlsx")));
    EXPECT_THROW(l.Valor(0, 1, 1), sheet::Error);
    EXPECT_THROW(l.Valor(1, 16385, 1), sheet::Error);
    EXPECT_THROW(l.Negrita(1048577, 1, 2), sheet::Error);
    sheet::Libro sinCarpeta(dir.file(QStringLiteral("no/existe/x.xlsx")));
    sinCarpeta.Valor(1, 1, 1);
    EXPECT_THROW(sinCarpeta.Guarda(), sheet::Error);
}

// New files are made in the temporary folder under new names: a file already there (one the
// user has open) keeps its contents.
TEST(Libro, ArchivoNuevoNuncaSobreUnoExistente) {
    testenv::TempDir dir;
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    const QString uno = sheet::ArchivoNuevo(QStringLiteral("Diferencias"));
    const QString dos = sheet::ArchivoNuevo(QStringLiteral("Diferencias"));
    qunsetenv("TMPDIR");
    EXPECT_NE(uno, dos);
    for (const QString& f : {uno, dos}) {
        EXPECT_EQ(QFileInfo(f).absolutePath(), QDir(dir.path()).absolutePath());
        EXPECT_TRUE(QFileInfo(f).fileName().startsWith(QLatin1String("Diferencias-")));
        EXPECT_TRUE(f.endsWith(QLatin1String(".xlsx")));
    }
    QFile abierto(uno);
    ASSERT_TRUE(abierto.open(QIODevice::WriteOnly));
    abierto.write("abierto por el usuario");
    abierto.close();
    const QString tres = sheet::ArchivoNuevo(QStringLiteral("Diferencias"));
    EXPECT_NE(tres, uno);
    QFile leido(uno);
    ASSERT_TRUE(leido.open(QIODevice::ReadOnly));
    EXPECT_EQ(leido.readAll(), QByteArray("abierto por el usuario"));
}

} // namespace
