// Purchase lines from a workbook: the column dialog's checks and settings, how each kind of cell
// reads in each column, and the walk over the rows on the ERP double (.xlsx and .xls alike).

#include "purchasing/sesion_compras.h"
#include "support/app_prueba.h"
#include "support/sql_prueba.h"
#include "support/xls_prueba.h"

#include "base/configuracion.h"
#include "comun/mensajes.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "purchasing/ImpExcelOrdenes.h"
#include "purchasing/cmp_excel.h"
#include "sheet/libro.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace testenv;

namespace {

// Articles of the test alone: names and keys no other article has.
constexpr int Tornillo = 995001, Taquete = 995002, Rechazado = 995003, Barras = 995004;

class ExcelTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Usuario u = usuarioOrdinario(erp);
        compras::actualiza(erp);
        bd = std::make_unique<Sql>(erp.empresa(compras::Ferre));
        s = std::make_unique<compras::Sesion>(erp, u);
        // through the program's own connection, so names are stored in its code page
        fb::Transaction tr(s->c.fbDatabase);
        fb::Statement q(s->c.fbDatabase, &tr);
        const struct {
            int id;
            const char* nombre;
            const char* clave;
        } arts[] = {{Tornillo, "Tornillo importado 1/4", "IMP-TOR"},
                    {Taquete, "Taquete importado", "IMP-TAQ"},
                    {Rechazado, "Artículo que el editor rechaza", "IMP-REC"},
                    {Barras, "Artículo con código de barras", "7501234567890"}};
        for (const auto& a : arts) {
            q.setSql(QStringLiteral("INSERT INTO ARTICULOS (ARTICULO_ID, NOMBRE) VALUES (:id, :n)"));
            q.setParam(QStringLiteral("id"), qint64(a.id));
            q.setParam(QStringLiteral("n"), QString::fromUtf8(a.nombre));
            q.exec();
            q.setSql(QStringLiteral("INSERT INTO CLAVES_ARTICULOS (CLAVE_ARTICULO_ID, CLAVE_ARTICULO, ARTICULO_ID, "
                                    "ROL_CLAVE_ART_ID) VALUES (:id, :c, :a, 401)"));
            q.setParam(QStringLiteral("id"), qint64(a.id));
            q.setParam(QStringLiteral("c"), QString::fromUtf8(a.clave));
            q.setParam(QStringLiteral("a"), qint64(a.id));
            q.exec();
        }
        tr.commit();
    }
    void TearDown() override {
        s.reset();
        bd.reset();
    }

    // The editor's line entry as the test needs it: every article but the refused one.
    cmp::AgregaArticulo agrega() {
        return [this](int id, const fb::Decimal& unidades) -> LineaCompra* {
            ++intentos;
            if (id == Rechazado) return nullptr;
            const std::optional<ArticuloCompra> a = s->store->Articulo(id);
            if (!a) return nullptr;
            LineaCompra l;
            l.articuloId = id;
            l.articulo = a->nombre;
            l.cantidad = unidades;
            l.porcImpuesto = fb::Decimal{16000000, cmp::EscalaPorcentaje};
            return &doc.AgregaLinea(l);
        };
    }

    // The lines as "article units price net tax".
    QStringList lineas() const {
        QStringList r;
        for (const LineaCompra& l : doc.lineas)
            r << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(l.articuloId)
                     .arg(l.cantidad.toString(), l.precio.toString(), l.neto.toString(), l.impuestos.toString());
        return r;
    }

    ErpCopy erp;
    std::unique_ptr<Sql> bd;
    std::unique_ptr<compras::Sesion> s;
    DocumentoCompra doc;
    int intentos = 0;
};

// One row of a test workbook: key, name, units and cost columns as written (null: empty).
struct Fila {
    QVariant clave, nombre, unidades, costo;
};

// The same rows as an .xlsx through the program's writer and as an .xls, from `primera` on.
void escribe(const QString& xlsx, const QString& xls, int primera, const QList<Fila>& filas) {
    sheet::Libro l(xlsx);
    QList<xls_prueba::Celda> celdas;
    int f = primera;
    for (const Fila& r : filas) {
        const QVariant v[] = {r.clave, r.nombre, r.unidades, r.costo};
        for (int c = 0; c < 4; ++c) {
            if (v[c].isNull()) continue;
            l.Valor(f, c + 1, v[c]);
            if (v[c].typeId() != QMetaType::QDate) celdas.append({f - 1, c, v[c]});
        }
        ++f;
    }
    l.Guarda();
    QFile a(xls);
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write(xls_prueba::libro(QStringLiteral("Hoja1"), celdas));
}

TEST_F(ExcelTest, LasMismasFilasDeXlsxYXlsDanLasMismasLineas) {
    TempDir dir;
    const QString xlsx = dir.file("lineas.xlsx"), xls = dir.file("lineas.xls");
    const QString Tor = QStringLiteral("Tornillo importado 1/4");
    escribe(xlsx, xls, 1,
            {{QStringLiteral("Clave"), QStringLiteral("Nombre"), QStringLiteral("Unidades"), QStringLiteral("Costo")},
             {QStringLiteral("IMP-TOR"), Tor, 3.0, 10.5},
             // name before key: the key names another article
             {QStringLiteral("IMP-TAQ"), QStringLiteral("  ") + Tor + QStringLiteral(" "), 2.0, 7.0},
             // skipped: no units, 0, negative, a text that is no number, empty
             {QStringLiteral("IMP-TAQ"), QVariant(), 0.0, 1.0},
             {QStringLiteral("IMP-TAQ"), QVariant(), -1.0, 1.0},
             {QStringLiteral("IMP-TAQ"), QVariant(), QStringLiteral("cuatro"), 1.0},
             {QStringLiteral("IMP-TAQ"), QVariant(), QVariant(), 1.0},
             // a text holding a number is that number; a text cost too
             {QStringLiteral(" IMP-TAQ "), QStringLiteral("No existe"), QStringLiteral(" 4 "), QStringLiteral(" 12.25 ")},
             // a numeric key in a number cell reads as its plain digits
             {7501234567890.0, QVariant(), 1.5, 99.99},
             // refused by the editor: not counted and not tried by its key
             {QStringLiteral("IMP-TOR"), QStringLiteral("Artículo que el editor rechaza"), 1.0, 1.0},
             // neither name nor key known; a cost that is no number is 0
             {QStringLiteral("NO-HAY"), QStringLiteral("Tampoco"), 1.0, 1.0},
             {QStringLiteral("IMP-TOR"), QVariant(), 0.123456, QStringLiteral("gratis")}});
    QStringList esperadas = {
        QStringLiteral("%1 3.00000 10.5000 31.5000 5.0400").arg(Tornillo),
        QStringLiteral("%1 2.00000 7.0000 14.0000 2.2400").arg(Tornillo),
        QStringLiteral("%1 4.00000 12.2500 49.0000 7.8400").arg(Taquete),
        QStringLiteral("%1 1.50000 99.9900 149.9900 23.9984").arg(Barras),
        QStringLiteral("%1 0.12346 0.0000 0.0000 0.0000").arg(Tornillo),
    };
    for (const QString& archivo : {xlsx, xls}) {
        SCOPED_TRACE(archivo.toStdString());
        doc = DocumentoCompra();
        cmp::ImportaExcel imp(s->c);
        cmp::ColumnasExcel col;
        const cmp::ResultadoExcel r = imp.Importa(archivo, col, agrega());
        EXPECT_FALSE(r.fallo) << r.texto.toStdString();
        EXPECT_EQ(r.importados, 5);
        EXPECT_EQ(r.texto, "Se importaron 5 partidas");
        EXPECT_EQ(r.titulo, TituloAviso);
        EXPECT_EQ(r.flags, mb::IconInformation);
        EXPECT_EQ(lineas(), esperadas);
    }
}

// The last row is the used range's, wherever it starts; a sheet's data may begin far down.
TEST_F(ExcelTest, RangoQueNoEmpiezaEnLaPrimeraFilaYMensajes) {
    TempDir dir;
    const QString xlsx = dir.file("abajo.xlsx"), xls = dir.file("abajo.xls");
    escribe(xlsx, xls, 6,
            {{QStringLiteral("IMP-TOR"), QVariant(), 1.0, 2.0},
             {QStringLiteral("IMP-TAQ"), QVariant(), 1.0, 2.0},
             {QStringLiteral("IMP-TOR"), QVariant(), 5.0, 3.0}});
    struct Caso {
        int renglon;
        int importados;
        const char* texto;
    } casos[] = {
        {1, 3, "Se importaron 3 partidas"},
        {8, 1, "Se importó un artículo"},
        {9, 0, "No se importaron artículos"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.renglon);
        doc = DocumentoCompra();
        cmp::ColumnasExcel col;
        col.renglon = c.renglon;
        const cmp::ResultadoExcel r = cmp::ImportaExcel(s->c).Importa(xlsx, col, agrega());
        EXPECT_EQ(r.importados, c.importados);
        EXPECT_EQ(r.texto, QString::fromUtf8(c.texto));
        EXPECT_EQ(r.flags, mb::IconInformation);
    }
}

// Each kind of cell in each column: a date is no quantity and no key, a boolean neither.
TEST(ExcelCeldas, CadaTipo) {
    struct Caso {
        sheet::TipoCelda tipo;
        double numero;
        const char* texto;
        const char* cantidad;
        const char* importe;
        const char* comoTexto;
    } casos[] = {
        {sheet::TipoCelda::Numero, 4, "4", "4.00000", "4.0000", "4"},
        {sheet::TipoCelda::Numero, 7501234567890, "7.50123456789E+12", "7501234567890.00000", "7501234567890.0000", "7501234567890"},
        {sheet::TipoCelda::Numero, 2.5, "2.5", "2.50000", "2.5000", "2.5"},
        {sheet::TipoCelda::Numero, 0.1 + 0.2, "0.30000000000000004", "0.30000", "0.3000", "0.30000000000000004"},
        {sheet::TipoCelda::Texto, 0, " 4 ", "4.00000", "4.0000", " 4 "},
        {sheet::TipoCelda::Texto, 0, "1,5", "0.00000", "0.0000", "1,5"},
        {sheet::TipoCelda::Texto, 0, "abc", "0.00000", "0.0000", "abc"},
        {sheet::TipoCelda::Fecha, 45000, "2023-03-15", "0.00000", "0.0000", ""},
        {sheet::TipoCelda::Logico, 1, "1", "0.00000", "0.0000", ""},
        {sheet::TipoCelda::Error, 0, "#N/A", "0.00000", "0.0000", ""},
        {sheet::TipoCelda::Vacia, 0, "", "0.00000", "0.0000", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        sheet::Celda celda;
        celda.tipo = c.tipo;
        celda.numero = c.numero;
        celda.texto = QString::fromUtf8(c.texto);
        EXPECT_EQ(cmp::CantidadCelda(celda).toString(), c.cantidad);
        EXPECT_EQ(cmp::ImporteCelda(celda).toString(), c.importe);
        EXPECT_EQ(cmp::TextoCelda(celda), QString::fromUtf8(c.comoTexto));
    }
}

// A failure on the way keeps the lines added before it and tells the failure's text.
TEST_F(ExcelTest, FallosDelArchivoYAMitadDeCamino) {
    TempDir dir;
    const QString xlsx = dir.file("mitad.xlsx"), xls = dir.file("mitad.xls");
    escribe(xlsx, xls, 2,
            {{QStringLiteral("IMP-TOR"), QVariant(), 1.0, 2.0},
             // longer than any article's name: the look-up itself fails
             {QStringLiteral("IMP-TAQ"), QString(300, QLatin1Char('x')), 1.0, 2.0},
             {QStringLiteral("IMP-TAQ"), QVariant(), 1.0, 2.0}});
    const cmp::ResultadoExcel r = cmp::ImportaExcel(s->c).Importa(xlsx, cmp::ColumnasExcel(), agrega());
    EXPECT_TRUE(r.fallo);
    EXPECT_TRUE(r.texto.startsWith("No fue posible abrir el archivo: ")) << r.texto.toStdString();
    EXPECT_EQ(r.titulo, "Error");
    EXPECT_EQ(r.flags, mb::IconError);
    EXPECT_EQ(doc.lineas.size(), 1);

    // a cost column that gives no column number fails at the first row that adds an article
    doc = DocumentoCompra();
    intentos = 0;
    cmp::ColumnasExcel col;
    col.costo = QStringLiteral("D1");
    col.renglon = 4;
    const cmp::ResultadoExcel c = cmp::ImportaExcel(s->c).Importa(xls, col, agrega());
    EXPECT_TRUE(c.fallo);
    EXPECT_EQ(c.texto, "No fue posible abrir el archivo: La columna de costo \"D1\" no es válida");
    EXPECT_EQ(intentos, 0);

    // a file that is no workbook: the reader's text
    const QString texto = dir.file("texto.xlsx");
    QFile f(texto);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("IMP-TOR,,1,2\n");
    f.close();
    const cmp::ResultadoExcel n = cmp::ImportaExcel(s->c).Importa(texto, cmp::ColumnasExcel(), agrega());
    EXPECT_EQ(n.texto, "No fue posible abrir el archivo: El archivo no es un libro de Excel");
    EXPECT_EQ(n.flags, mb::IconError);
}

TEST_F(ExcelTest, DialogoDeColumnasRevisaYGuarda) {
    appPrueba();
    QStringList mensajes;
    setManejadorMensajes([&mensajes](const MensajeMostrado& m) {
        EXPECT_EQ(m.titulo, TituloAviso);
        EXPECT_EQ(m.flags, mb::IconInformation);
        mensajes << m.texto;
        return 1;
    });
    // empty settings show the defaults
    {
        TfImpExcelOrdenes d(*s->registro);
        d.show();
        prueba::asienta();
        EXPECT_EQ(d.columnas().clave, "A");
        EXPECT_EQ(d.columnas().costo, "D");
        EXPECT_EQ(d.sRenglon->value(), 2);
        EXPECT_EQ(d.focusWidget(), d.bNext);
        compras::captura(&d, "impexcelordenes.png");
        d.close();
    }
    struct Caso {
        const char *clave, *nombre, *unidades;
        const char* mensaje; // none: accepted
        int foco;            // 0 key, 1 name, 2 units
    } casos[] = {
        {"A1", "B", "C", "El nombre de la columna para la clave no es válido", 0},
        {"", "B", "C", "El nombre de la columna para la clave no es válido", 0},
        {"A", "b", "C", "El nombre de la columna para el nombre no es válido", 1},
        {"A", "B", "C3", "El nombre de la columna para las unidades no es válido", 2},
        {"A", "A", "C", "Las letras de columna deben ser diferentes", 0},
        {"A", "B", " B", "Las letras de columna deben ser diferentes", 0},
        {" AA ", "Z", "AB", nullptr, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.clave + std::string("|") + c.nombre + "|" + c.unidades);
        TfImpExcelOrdenes d(*s->registro);
        d.show();
        prueba::asienta();
        d.eClave->setText(QString::fromUtf8(c.clave));
        d.eNombre->setText(QString::fromUtf8(c.nombre));
        d.eUnidades->setText(QString::fromUtf8(c.unidades));
        d.eCosto->setText(QStringLiteral("??")); // never checked
        d.sRenglon->setValue(7);
        d.chkGuardar->setChecked(true);
        mensajes.clear();
        prueba::clic(d.bNext);
        prueba::asienta();
        if (!c.mensaje) {
            EXPECT_TRUE(mensajes.isEmpty());
            EXPECT_EQ(d.result(), QDialog::Accepted);
            continue;
        }
        EXPECT_EQ(mensajes, QStringList{QString::fromUtf8(c.mensaje)});
        EXPECT_FALSE(d.result() == QDialog::Accepted);
        QLineEdit* foco[] = {d.eClave, d.eNombre, d.eUnidades};
        EXPECT_EQ(d.focusWidget(), foco[c.foco]);
        EXPECT_EQ(ajustes::Lee(*s->registro, ajustes::ImpExcelRenglonC), "");
        d.close();
    }
    // the accepted values, trimmed, are the settings the next dialog shows
    EXPECT_EQ(ajustes::Lee(*s->registro, ajustes::ImpExcelClaveStrC), "AA");
    EXPECT_EQ(ajustes::Lee(*s->registro, ajustes::ImpExcelCostoStrC), "??");
    EXPECT_EQ(ajustes::Lee(*s->registro, ajustes::ImpExcelRenglonC), "7");
    TfImpExcelOrdenes d(*s->registro);
    d.show();
    prueba::asienta();
    EXPECT_EQ(d.eClave->text(), "AA");
    EXPECT_EQ(d.eNombre->text(), "Z");
    EXPECT_EQ(d.eUnidades->text(), "AB");
    EXPECT_EQ(d.sRenglon->value(), 7);
    // not ticked: nothing stored
    d.eClave->setText(QStringLiteral("Q"));
    prueba::clic(d.bNext);
    prueba::asienta();
    EXPECT_EQ(ajustes::Lee(*s->registro, ajustes::ImpExcelClaveStrC), "AA");
    setManejadorMensajes({});
}

} // namespace
