// The purchase list (module 129) on a copy of the ERP double: kinds by the consult bits, period
// codes with their bounds, captions and storage per user, status and warehouse filters, the word
// search, documents without supplier or warehouse, the sort kept per user, the row kept on reload,
// the permission texts of opening and new documents.

#include "compras_ventanas_prueba.h"

#include "base/comun.h"
#include "base/periodo.h"
#include "comun/lista.h"
#include "comun/tfperiodo.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

using namespace compras_prueba;

namespace {

class ListaCompras : public VentanasCompras {
protected:
    // Chooses a period in the dialog the period button opens.
    void eligePeriodo(Tfcmp_maestro* l, const std::function<void(TfPeriodo*)>& elige) {
        bool visto = false;
        QTimer sondeo;
        sondeo.setInterval(20);
        QObject::connect(&sondeo, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TfPeriodo*>(w); d && d->isVisible() && !visto) {
                    visto = true;
                    elige(d);
                    d->Button1->click();
                }
        });
        sondeo.start();
        l->bPeriodo->click();
        sondeo.stop();
        ASSERT_TRUE(visto);
    }
    // The period stored for the user in the configuration database.
    QString periodoGuardado(const QString& usuario) {
        testenv::Sql cfg(erp.config());
        const QStringList r = cfg.filas(QStringLiteral(
            "SELECT V.VALOR FROM REGISTRY U JOIN REGISTRY S ON S.PADRE_ID = U.ELEMENTO_ID "
            "JOIN REGISTRY W ON W.PADRE_ID = S.ELEMENTO_ID JOIN REGISTRY V ON V.PADRE_ID = W.ELEMENTO_ID "
            "WHERE U.NOMBRE = :u AND S.NOMBRE = 'Compras' AND W.NOMBRE = 'VisorCOMPRAS' AND V.NOMBRE = :v"),
            {{"u", usuario}, {"v", periodo::NombreValor}});
        return r.isEmpty() ? QString() : r.first();
    }
};

// "Todos" lists the kinds whose consult bit the word holds; none of them lists nothing.
TEST_F(ListaCompras, TodosPorBitsDeConsulta) {
    const QDate hoy = QDate::currentDate();
    agrega({QStringLiteral("C"), QStringLiteral("ZC1"), hoy});
    agrega({QStringLiteral("O"), QStringLiteral("ZO1"), hoy, ProvBajio, AlmGeneral, QStringLiteral("P")});
    agrega({QStringLiteral("R"), QStringLiteral("ZR1"), hoy, ProvBajio, AlmGeneral, QStringLiteral("P")});
    agrega({QStringLiteral("D"), QStringLiteral("ZD1"), hoy}); // a return is never listed
    struct Caso {
        quint32 palabra;
        QStringList esperado;
    } casos[] = {
        {0x1 | 0x2 | 0x40 | 0x800, {QStringLiteral("ZC1"), QStringLiteral("ZO1"), QStringLiteral("ZR1")}},
        {0x1 | 0x2 | 0x40, {QStringLiteral("ZC1"), QStringLiteral("ZO1")}},
        {0x1 | 0x800, {QStringLiteral("ZR1")}},
        {0x1, {}},
    };
    for (const Caso& c : casos) {
        Accesos[Tfcmp_maestro::Modulo] = c.palabra;
        Tfcmp_maestro* l = reabre();
        ASSERT_TRUE(l);
        l->Busca->setText(QStringLiteral("Z"));
        EXPECT_EQ(folios(l), c.esperado) << std::hex << c.palabra;
    }
}

// A kind button whose consult bit is missing asks for another user's authorization; a refusal
// keeps the kind shown before and its rows.
TEST_F(ListaCompras, TipoSinPermisoPideAutorizacion) {
    const QDate hoy = QDate::currentDate();
    agrega({QStringLiteral("C"), QStringLiteral("ZC1"), hoy});
    agrega({QStringLiteral("R"), QStringLiteral("ZR1"), hoy, ProvBajio, AlmGeneral, QStringLiteral("P")});
    Accesos[Tfcmp_maestro::Modulo] = 0x1 | 0x2 | 0x40;
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    l->aTipoCompra->trigger();
    EXPECT_EQ(l->cTipo, QLatin1Char('C'));
    EXPECT_EQ(l->bTipo->text(), QStringLiteral("Compra"));
    mensajes.clear();
    l->aTipoRecepcion->trigger();
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_EQ(mensajes[0].texto, QStringLiteral("No tiene permisos para consultar recepciones de compra\r"
                                                 "¿Desea que otro usuario lo autorice?"));
    EXPECT_EQ(l->cTipo, QLatin1Char('C'));
    EXPECT_TRUE(l->aTipoCompra->isChecked());
    EXPECT_FALSE(l->aTipoRecepcion->isChecked());
    EXPECT_EQ(l->bTipo->text(), QStringLiteral("Compra"));
    l->Busca->setText(QStringLiteral("Z"));
    EXPECT_EQ(folios(l), QStringList{QStringLiteral("ZC1")});
    // "Todos" needs nothing
    l->aTipoTodos->trigger();
    EXPECT_EQ(l->bTipo->text(), QStringLiteral("Tipo: Todos"));
    EXPECT_EQ(mensajes.size(), 1);
}

// Period codes: the bounds, both inclusive, and the caption; the choice is stored per user and
// read again when the list opens.
TEST_F(ListaCompras, PeriodosConLimitesTitulosYGuardados) {
    const QDate hoy = QDate::currentDate();
    agrega({QStringLiteral("C"), QStringLiteral("ZP60"), hoy.addDays(-60)});
    agrega({QStringLiteral("C"), QStringLiteral("ZP61"), hoy.addDays(-61)});
    agrega({QStringLiteral("C"), QStringLiteral("ZP3"), hoy.addDays(-3)});
    agrega({QStringLiteral("C"), QStringLiteral("ZP4"), hoy.addDays(-4)});
    agrega({QStringLiteral("C"), QStringLiteral("ZPH"), hoy});
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->lbPeriodo->text(), QString()); // nothing stored yet: every document
    struct Caso {
        std::function<void(TfPeriodo*)> elige;
        QString titulo;
        QStringList esperado;
        QString guardado;
    } casos[] = {
        {[](TfPeriodo* d) { d->g1->setChecked(true); d->vMeses->setValue(2); },
         QStringLiteral("Últimos 2 meses"),
         {QStringLiteral("ZP3"), QStringLiteral("ZP4"), QStringLiteral("ZP60"), QStringLiteral("ZPH")},
         QStringLiteral("1;2;1;0;0")},
        {[](TfPeriodo* d) { d->g2->setChecked(true); d->vDias->setValue(3); },
         QStringLiteral("Últimos 3 días"),
         {QStringLiteral("ZP3"), QStringLiteral("ZPH")},
         QStringLiteral("3;2;3;0;0")},
        {[](TfPeriodo* d) { d->g5->setChecked(true); },
         QStringLiteral("Hoy: ") + Date2Str(hoy),
         {QStringLiteral("ZPH")},
         QStringLiteral("5;2;3;0;0")},
        {[](TfPeriodo* d) { d->g0->setChecked(true); },
         QStringLiteral("Todos los meses"),
         {QStringLiteral("ZP3"), QStringLiteral("ZP4"), QStringLiteral("ZP60"), QStringLiteral("ZP61"),
          QStringLiteral("ZPH")},
         QStringLiteral("0;2;3;0;0")},
    };
    for (const Caso& c : casos) {
        ASSERT_NO_FATAL_FAILURE(eligePeriodo(l, c.elige));
        EXPECT_EQ(l->lbPeriodo->text(), c.titulo);
        l->Busca->setText(QStringLiteral("ZP"));
        EXPECT_EQ(folios(l), c.esperado) << c.titulo.toStdString();
        EXPECT_EQ(periodoGuardado(QStringLiteral("SYSDBA")), c.guardado);
    }
    // the last days again, then a new list reads it
    ASSERT_NO_FATAL_FAILURE(eligePeriodo(l, [](TfPeriodo* d) { d->g2->setChecked(true); }));
    l = reabre();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->periodo().cPeriodo, periodo::UltimosDias);
    EXPECT_EQ(l->lbPeriodo->text(), QStringLiteral("Últimos 3 días"));
    l->Busca->setText(QStringLiteral("ZP"));
    EXPECT_EQ(folios(l), (QStringList{QStringLiteral("ZP3"), QStringLiteral("ZPH")}));
    // another user's list starts with every document
    EXPECT_EQ(periodoGuardado(QStringLiteral("ANA")), QString());
}

// Status and warehouse filters, alone and together; the status and kind texts of each row.
TEST_F(ListaCompras, EstatusYAlmacen) {
    const QDate hoy = QDate::currentDate();
    agrega({QStringLiteral("C"), QStringLiteral("ZE1"), hoy, ProvBajio, AlmGeneral, QStringLiteral("N")});
    agrega({QStringLiteral("C"), QStringLiteral("ZE2"), hoy, ProvBajio, AlmMostrador, QStringLiteral("C")});
    agrega({QStringLiteral("O"), QStringLiteral("ZE3"), hoy, ProvBajio, AlmMostrador, QStringLiteral("P")});
    agrega({QStringLiteral("R"), QStringLiteral("ZE4"), hoy, ProvBajio, AlmGeneral, QStringLiteral("D")});
    agrega({QStringLiteral("O"), QStringLiteral("ZE5"), hoy, ProvBajio, AlmGeneral, QStringLiteral("R")});
    agrega({QStringLiteral("C"), QStringLiteral("ZE6"), hoy, ProvBajio, AlmGeneral, QStringLiteral("F")});
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    const int cEst = l->Modelo->columnOf(u"Estatus"), cTipo = l->Modelo->columnOf(u"Tipo");
    l->Busca->setText(QStringLiteral("ZE"));
    const QList<std::array<QString, 3>> textos = {
        {QStringLiteral("ZE1"), QStringLiteral("Normal"), QStringLiteral("Compra")},
        {QStringLiteral("ZE2"), QStringLiteral("Cancelada"), QStringLiteral("Compra")},
        {QStringLiteral("ZE3"), QStringLiteral("Pendiente"), QStringLiteral("Orden de compra")},
        {QStringLiteral("ZE4"), QStringLiteral("Devuelta"), QStringLiteral("Recepción")},
        {QStringLiteral("ZE5"), QStringLiteral("Recibida"), QStringLiteral("Orden de compra")},
        {QStringLiteral("ZE6"), QStringLiteral("Facturada"), QStringLiteral("Compra")},
    };
    for (const auto& t : textos) {
        EXPECT_EQ(celda(l, t[0], cEst), t[1]);
        EXPECT_EQ(celda(l, t[0], cTipo), t[2]);
    }
    struct Caso {
        QAction* estatus;
        QString titulo;
        int almacen; // combo entry
        QStringList esperado;
    } casos[] = {
        {l->aCanceladas, QStringLiteral("Cancelada"), 0, {QStringLiteral("ZE2")}},
        {l->aPendientes, QStringLiteral("Pendiente"), 0, {QStringLiteral("ZE3")}},
        {l->aDevueltas, QStringLiteral("Devuelta"), 0, {QStringLiteral("ZE4")}},
        {l->aNormales, QStringLiteral("Normal"), 0, {QStringLiteral("ZE1")}},
        {l->aTodas, QStringLiteral("Estatus: Todos"), 0,
         {QStringLiteral("ZE1"), QStringLiteral("ZE2"), QStringLiteral("ZE3"), QStringLiteral("ZE4"),
          QStringLiteral("ZE5"), QStringLiteral("ZE6")}},
        {l->aTodas, QStringLiteral("Estatus: Todos"), l->vAlmacen->findText(QStringLiteral("Mostrador")),
         {QStringLiteral("ZE2"), QStringLiteral("ZE3")}},
        {l->aPendientes, QStringLiteral("Pendiente"), l->vAlmacen->findText(QStringLiteral("Almacén general")), {}},
        {l->aNormales, QStringLiteral("Normal"), l->vAlmacen->findText(QStringLiteral("Almacén general")),
         {QStringLiteral("ZE1")}},
    };
    EXPECT_EQ(l->vAlmacen->itemText(0), QStringLiteral(" < Todos >"));
    for (const Caso& c : casos) {
        ASSERT_GE(c.almacen, 0);
        l->vAlmacen->setCurrentIndex(c.almacen);
        c.estatus->trigger();
        EXPECT_EQ(l->bEstatus->text(), c.titulo);
        l->Busca->setText(QStringLiteral("ZE"));
        EXPECT_EQ(folios(l), c.esperado) << c.titulo.toStdString() << " " << c.almacen;
    }
}

// The search: every word must occur in the chosen column, a repeated word as often; changing the
// column clears the box; the highlight follows the column searched.
TEST_F(ListaCompras, BusquedaPorPalabras) {
    const QDate hoy = QDate::currentDate();
    agrega({QStringLiteral("C"), QStringLiteral("ZA1"), hoy, ProvBajio});
    agrega({QStringLiteral("C"), QStringLiteral("ZAA2"), hoy, ProvTornillos});
    agrega({QStringLiteral("C"), QStringLiteral("ZBA3"), hoy, ProvTornillos});
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    struct Caso {
        QString texto;
        QStringList esperado;
    } porFolio[] = {
        {QStringLiteral("Z A"), {QStringLiteral("ZA1"), QStringLiteral("ZAA2"), QStringLiteral("ZBA3")}},
        {QStringLiteral("A A"), {QStringLiteral("ZAA2")}},
        {QStringLiteral("za a"), {QStringLiteral("ZAA2")}}, // upper-cased
        {QStringLiteral("Z B"), {QStringLiteral("ZBA3")}},
        {QStringLiteral("ZB Z"), {}},
    };
    for (const Caso& c : porFolio) {
        l->Busca->setText(c.texto);
        EXPECT_EQ(l->Busca->text(), c.texto.toUpper());
        EXPECT_EQ(folios(l), c.esperado) << c.texto.toStdString();
    }
    EXPECT_EQ(l->Resalta->Columna, l->Modelo->columnOf(u"folio"));
    l->rbProveedor->click();
    EXPECT_TRUE(l->Busca->text().isEmpty());
    EXPECT_EQ(l->Resalta->Columna, l->Modelo->columnOf(u"proveedor"));
    l->Busca->setText(QStringLiteral("TORNILLOS MONTERREY"));
    QStringList z;
    for (const QString& f : folios(l))
        if (f.startsWith(QLatin1Char('Z'))) z << f;
    EXPECT_EQ(z, (QStringList{QStringLiteral("ZAA2"), QStringLiteral("ZBA3")}));
    // a letter typed in the grid starts a search; a digit does not
    l->rbFolio->click();
    l->Grid->setFocus();
    QTest::keyClick(l->Grid, Qt::Key_Z);
    EXPECT_EQ(l->Busca->text(), QStringLiteral("Z"));
    l->Busca->clear();
    l->Grid->setFocus();
    QTest::keyClick(l->Grid, Qt::Key_1);
    EXPECT_EQ(l->Busca->text(), QString());
}

// A document whose supplier or warehouse row is gone is listed with an empty name.
TEST_F(ListaCompras, SinProveedorNiAlmacen) {
    // the main window's attachment holds the table: the constraint goes while it is closed
    main.reset();
    bd->ddl(QStringLiteral("ALTER TABLE DOCTOS_CM DROP CONSTRAINT FK_DOCTOS_CM_PROV"));
    ASSERT_NO_FATAL_FAILURE(reabreMain());
    const QDate hoy = QDate::currentDate();
    agrega({QStringLiteral("C"), QStringLiteral("ZS1"), hoy, 999999, AlmGeneral});
    agrega({QStringLiteral("C"), QStringLiteral("ZS2"), hoy, ProvBajio, 0});
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    l->Busca->setText(QStringLiteral("ZS"));
    ASSERT_EQ(folios(l), (QStringList{QStringLiteral("ZS1"), QStringLiteral("ZS2")}));
    const int cProv = l->Modelo->columnOf(u"proveedor"), cAlm = l->Modelo->columnOf(u"almacen");
    EXPECT_EQ(celda(l, QStringLiteral("ZS1"), cProv), QString());
    EXPECT_EQ(celda(l, QStringLiteral("ZS1"), cAlm), QStringLiteral("Almacén general"));
    EXPECT_EQ(celda(l, QStringLiteral("ZS2"), cProv), QStringLiteral("Distribuidora Ferretera del Bajío, S.A. de C.V."));
    EXPECT_EQ(celda(l, QStringLiteral("ZS2"), cAlm), QString());
}

// The date column: the document's date with the time of its last change; folios in short form;
// the CFDI tick.
TEST_F(ListaCompras, FechaFolioCortoYCfd) {
    const QDate d(2026, 3, 5);
    agrega({QStringLiteral("C"), QStringLiteral("ZF0000042"), d, ProvBajio, AlmGeneral, QStringLiteral("N"),
            QStringLiteral("S"), QTime(14, 25)});
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    l->Busca->setText(QStringLiteral("ZF"));
    ASSERT_EQ(folios(l), QStringList{QStringLiteral("ZF42")});
    const std::optional<FilaCompra> f = l->filaActual();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->fecha, QDateTime(d, QTime(14, 25)));
    EXPECT_TRUE(f->cfd);
    EXPECT_EQ(f->letraTipo, QLatin1Char('C'));
    EXPECT_EQ(f->letraEstatus, QLatin1Char('N'));
}

// The sort chosen on a column header survives reloads, and a new list and sign-in read it back
// from the user's settings.
TEST_F(ListaCompras, OrdenGuardadoPorUsuario) {
    const QDate hoy = QDate::currentDate();
    agrega({QStringLiteral("C"), QStringLiteral("ZO1"), hoy, ProvTornillos});
    agrega({QStringLiteral("C"), QStringLiteral("ZO2"), hoy.addDays(-2), ProvBajio});
    agrega({QStringLiteral("C"), QStringLiteral("ZO3"), hoy.addDays(-1), ProvTornillos});
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    l->Busca->setText(QStringLiteral("ZO"));
    EXPECT_EQ(folios(l), (QStringList{QStringLiteral("ZO1"), QStringLiteral("ZO2"), QStringLiteral("ZO3")}));
    l->Grid->horizontalHeader()->setSortIndicator(l->Modelo->columnOf(u"fecha"), Qt::DescendingOrder);
    l->Busca->setText(QStringLiteral("ZO"));
    const QStringList porFecha{QStringLiteral("ZO1"), QStringLiteral("ZO3"), QStringLiteral("ZO2")};
    EXPECT_EQ(folios(l), porFecha);
    l->LlenarGrid();
    l->Busca->setText(QStringLiteral("ZO"));
    EXPECT_EQ(folios(l), porFecha);
    // closing stores it; a new sign-in (same user, a fresh settings cache) reads it
    l->close();
    QTest::qWait(80);
    EXPECT_EQ(ajustes::Lee(*main->registro, ajustes::orden_val.deUsuario(QStringLiteral("SYSDBA"))),
              QStringLiteral("fecha"));
    EXPECT_EQ(ajustes::Lee(*main->registro, ajustes::orden_tipo.deUsuario(QStringLiteral("SYSDBA"))),
              QStringLiteral("S"));
    main.reset();
    ASSERT_NO_FATAL_FAILURE(reabreMain());
    l = lista();
    ASSERT_TRUE(l);
    l->Busca->setText(QStringLiteral("ZO"));
    EXPECT_EQ(folios(l), porFecha);
    EXPECT_EQ(l->Grid->horizontalHeader()->sortIndicatorSection(), l->Modelo->columnOf(u"fecha"));
    EXPECT_EQ(l->Grid->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // a stored name that is no field of the list is passed over
    l->close();
    QTest::qWait(80);
    ajustes::Guarda(*main->registro, ajustes::orden_val.deUsuario(QStringLiteral("SYSDBA")),
                    QStringLiteral("no_existe;proveedor"));
    ajustes::Guarda(*main->registro, ajustes::orden_tipo.deUsuario(QStringLiteral("SYSDBA")), QStringLiteral("N"));
    l = lista();
    ASSERT_TRUE(l);
    l->Busca->setText(QStringLiteral("ZO"));
    EXPECT_EQ(folios(l).first(), QStringLiteral("ZO2")); // the Bajío supplier first
}

// After a reload the grid keeps its row number, not its document.
TEST_F(ListaCompras, RecargaConservaRenglon) {
    const QDate hoy = QDate::currentDate();
    for (const char* f : {"ZK2", "ZK4", "ZK6"})
        agrega({QStringLiteral("C"), QString::fromLatin1(f), hoy});
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    ASSERT_NO_FATAL_FAILURE(eligePeriodo(l, [](TfPeriodo* d) { d->g5->setChecked(true); }));
    ASSERT_EQ(folios(l), (QStringList{QStringLiteral("ZK2"), QStringLiteral("ZK4"), QStringLiteral("ZK6")}));
    ASSERT_TRUE(l->Mueve(1));
    EXPECT_EQ(l->filaActual()->folio, QStringLiteral("ZK4"));
    agrega({QStringLiteral("C"), QStringLiteral("ZK1"), hoy});
    l->bActualizar->click();
    EXPECT_EQ(l->Grid->currentIndex().row(), 1);
    EXPECT_EQ(l->filaActual()->folio, QStringLiteral("ZK2"));
    EXPECT_FALSE(l->Mueve(3));
    EXPECT_TRUE(l->IrAFolio(QStringLiteral("ZK6")));
    EXPECT_EQ(l->Grid->currentIndex().row(), 3);
}

// Opening with nothing shown, the permission of each kind on opening and on new documents.
TEST_F(ListaCompras, AbrirYNuevoPorPermiso) {
    const QDate hoy = QDate::currentDate();
    agrega({QStringLiteral("C"), QStringLiteral("ZN1"), hoy});
    agrega({QStringLiteral("O"), QStringLiteral("ZN2"), hoy, ProvBajio, AlmGeneral, QStringLiteral("P")});
    agrega({QStringLiteral("R"), QStringLiteral("ZN3"), hoy, ProvBajio, AlmGeneral, QStringLiteral("P")});
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    // what the editor is asked to open
    QList<std::tuple<bool, QChar, int>> abiertos;
    Tfcmp_maestro::setAbreEditor([&](Tfcmp_maestro&, bool nuevo, QChar tipo, const FilaCompra* f) {
        abiertos << std::tuple{nuevo, tipo, f ? f->id : 0};
    });
    l->Busca->setText(QStringLiteral("ZZZZ"));
    mensajes.clear();
    l->bAbrir->click();
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_EQ(mensajes[0].texto, QStringLiteral("No hay datos para mostrar."));
    EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Aviso"));

    Accesos[Tfcmp_maestro::Modulo] = 0x1;
    l->Acceso = 0x1 | 0x2 | 0x40 | 0x800; // listed, but the signed-in word lacks each bit
    l->LlenarGrid();
    struct Caso {
        QString folio;
        QString texto;
    } abrir[] = {
        {QStringLiteral("ZN1"), QStringLiteral("consultar una compra")},
        {QStringLiteral("ZN2"), QStringLiteral("consultar una orden de compra")},
        {QStringLiteral("ZN3"), QStringLiteral("consultar una recepción")},
    };
    for (const Caso& c : abrir) {
        l->Busca->setText(c.folio);
        mensajes.clear();
        QTest::keyClick(l->Busca, Qt::Key_Return);
        ASSERT_EQ(mensajes.size(), 1) << c.folio.toStdString();
        EXPECT_EQ(mensajes[0].texto,
                  QStringLiteral("No tiene permisos para ") + c.texto + QStringLiteral("\r¿Desea que otro usuario lo autorice?"));
    }
    struct CasoNuevo {
        QAction* accion;
        QString texto;
    } nuevos[] = {
        {l->aNuevoOrden, QStringLiteral("hacer una orden de compra nueva")},
        {l->aNuevoCompra, QStringLiteral("hacer una compra nueva")},
        {l->aNuevoRecepcion, QStringLiteral("hacer una recepción nueva")},
    };
    for (const CasoNuevo& c : nuevos) {
        mensajes.clear();
        c.accion->trigger();
        ASSERT_EQ(mensajes.size(), 1);
        EXPECT_EQ(mensajes[0].texto,
                  QStringLiteral("No tiene permisos para ") + c.texto + QStringLiteral("\r¿Desea que otro usuario lo autorice?"));
    }
    EXPECT_TRUE(abiertos.isEmpty());

    // with the bits the editor is asked for the row or the kind
    Accesos[Tfcmp_maestro::Modulo] = AccesoAdministrador;
    l->Busca->setText(QStringLiteral("ZN2"));
    const int id = l->filaActual()->id;
    l->bAbrir->click();
    l->aNuevoRecepcion->trigger();
    ASSERT_EQ(abiertos.size(), 2);
    EXPECT_EQ(abiertos[0], std::tuple(false, QChar(u'O'), id));
    EXPECT_EQ(abiertos[1], std::tuple(true, QChar(u'R'), 0));
    Tfcmp_maestro::setAbreEditor({});
}

// Module 129 opens only with a warehouse for purchases.
TEST_F(ListaCompras, SinAlmacenNoAbre) {
    ajustes::Guarda(*main->registro, ajustes::almacen, QStringLiteral("-1"));
    mensajes.clear();
    EXPECT_EQ(lista(), nullptr);
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_EQ(mensajes[0].texto, QStringLiteral("Seleccione un Almacén para compras."));
}

} // namespace
