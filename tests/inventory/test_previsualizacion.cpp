// "Previsualización" as the user sees it: caption, the panel's three lines, the read-only grid
// with its captions and the counted quantity's format, over a preview computed from a stored
// count. With KVO_CAPTURAS set, it and the differences report are saved as pictures there.

#include "conteo_prueba.h"
#include "support/app_prueba.h"

#include "inventory/inv_envio.h"
#include "inventory/previsualizacion.h"
#include "inventory/tfrep_diferencias.h"
#include "memtable/tablemodel.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace conteo_prueba;

namespace {

// Stores a count of four captures through the count service, has EnvioConteos compute its preview
// with a clock set to 18:00, and reads the TPrevio window built over that result. Captures and
// clock take their times from one given day, so nothing depends on today's date. The last part
// runs when KVO_CAPTURAS names a folder: it saves the window's picture, then really sends the same
// count and opens the differences report.
QDateTime alas(int h, int m) {
    return QDateTime(QDate(2033, 4, 2), QTime(h, m));
}

TEST(Previsualizacion, VentanaDelPrevio) {
    appPrueba();
    Base base;
    Sql sql(base.ruta());
    Sesion ana(base.ruta(), QStringLiteral("ANA"));
    ajustes::Guarda(*ana.reg, ajustes::FolioInventario, QStringLiteral("PRV000001"));
    EnvioConteos envio(ana.c, *ana.reg, *ana.s, QStringLiteral("ANA"));
    envio.reloj = [] { return alas(18, 0); };

    Conteo c;
    c.almacenId = 161;
    c.fecha = QDate(2033, 4, 2);
    // The order matters, because the checks below address rows by position: row 0 (1234.5) shows
    // the thousands separator and row 3 (0.25) a value below one.
    const QList<std::pair<const char*, double>> capturas{
        {"TOR0001", 1234.5}, {"TOR0002", 3}, {"TOR0003", 12}, {"TOR0004", 0.25}};
    int minuto = 0;
    for (const auto& [clave, cantidad] : capturas) {
        const ValidacionArticulo v =
            ana->ValidaArticulo(sql.articulo(QLatin1String(clave)), 161, true, false);
        // The minute grows with each line, so the four captures fall at 10:00, 10:01, 10:02 and
        // 10:03, hours before the 18:00 of the sending clock.
        c.lineas << ServicioConteos::NuevaLinea(v.articulo, cantidad, alas(10, minuto++));
    }
    const ResultadoConteo g = ana->GuardarInventario(c);
    ASSERT_TRUE(g) << g.texto.toStdString();
    // The count is loaded again by its new id, so the preview works on what was stored and not on
    // the Conteo filled above.
    const Previo p = envio.Previsualizacion(*ana->Carga(g.id, false));
    ASSERT_TRUE(p.resultado) << p.resultado.texto.toStdString();
    ASSERT_EQ(p.filas.size(), 4);

    QWidget duenio;
    TPrevio w(p, &duenio);
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Previsualización"));
    EXPECT_TRUE(w.isModal());
    const QStringList lineas = w.Panel->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lineas.size(), 3);
    EXPECT_TRUE(
        lineas[0].startsWith(QStringLiteral("Esta pantalla le muestra un previo al envio a Microsip")));
    EXPECT_TRUE(lineas[2].endsWith(QStringLiteral("antes de enviar el Inventario.")));
    QStringList titulos;
    for (int i = 0; i < w.Modelo->columnCount(); ++i)
        titulos << w.Modelo->headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(titulos, (QStringList{QStringLiteral("Clave"), QStringLiteral("Nombre"),
                                    QStringLiteral("Cantidad"), QStringLiteral("Existencia"),
                                    QStringLiteral("Entradas"), QStringLiteral("Salidas"),
                                    QStringLiteral("Total (Tal cual se vera en Microsip)")}));
    ASSERT_EQ(w.Modelo->rowCount(), 4);
    auto texto = [&](int fila, int col) { return w.Modelo->index(fila, col).data().toString(); };
    EXPECT_EQ(texto(0, 0), QStringLiteral("TOR0001"));
    EXPECT_EQ(texto(0, 1), p.filas[0].nombre);
    EXPECT_EQ(texto(0, 2), QStringLiteral("1,234.50"));
    EXPECT_EQ(texto(3, 2), QStringLiteral("0.25"));
    EXPECT_EQ(texto(1, 6).toDouble(), p.filas[1].total);
    for (int col = 0; col < w.Modelo->columnCount(); ++col)
        EXPECT_FALSE(w.Modelo->flags(w.Modelo->index(0, col)) & Qt::ItemIsEditable) << col;
    EXPECT_EQ(w.Grid->editTriggers(), QAbstractItemView::NoEditTriggers);

    const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
    // Without a folder the test ends here and still passes; the sending and the report below are
    // exercised just in a picture run.
    if (carpeta.isEmpty()) return;
    w.show();
    QTest::qWait(300);
    w.grab().save(carpeta + QStringLiteral("/previo.png"));
    w.close();

    // the differences report with the count sent, a movement after its first capture and a
    // document written by the ERP
    sql.exec(QStringLiteral("update doctos_invfis set aplicado = 'S'"));
    Conteo k = *ana->Carga(g.id, false);
    ASSERT_TRUE(envio.Enviar(k, false));
    sql.documento(
        162, QStringLiteral("N"), QStringLiteral("N"),
        {{sql.articulo(QStringLiteral("TOR0005")), 8}, {sql.articulo(QStringLiteral("ILU0126")), 2.5}});
    conectaSysdba(ana.c, ana.c.fbConfig, plantillas().erp->config());
    TfRep_Diferencias d(ana.c, *ana.reg, QStringLiteral("SYSDBA"));
    d.Acceso = 0x7;
    d.resize(1300, 640);
    d.show();
    QTest::qWait(200);
    // The report is filled first, since the selection of row 0 needs rows to be there.
    d.bActualizarClick();
    d.Selecciona(0, true);
    QTest::qWait(300);
    d.grab().save(carpeta + QStringLiteral("/diferencias.png"));
    EXPECT_EQ(d.Modelo->rowCount(), 2);
}

} // namespace
