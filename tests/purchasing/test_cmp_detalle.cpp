// The purchase editor opened from the purchase list on a copy of the ERP double: a stored
// document's load and the not-found text, a new document's defaults, the supplier by key with its
// currency and refusals, the refusals of adding an article in order, tracked and untracked articles
// added twice, the edit lock in the editor's own transaction (another connection refused while it
// is held, released on leaving edit mode, kept by a failed save), save and close with the list on
// the saved folio.

#include "compras_ventanas_prueba.h"

#include "articles/cat_articulos_lista.h"
#include "base/comun.h"
#include "base/folios.h"
#include "base/periodo.h"
#include "comun/tfimprimirreporte.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "purchasing/cmp_detalle.h"
#include "purchasing/ImpExcelOrdenes.h"
#include "purchasing/tfinv_lotes.h"
#include "sheet/libro.h"
#include "support/testenv.h"
#include "purchasing/tfinv_numseries.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QSpinBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

using namespace compras_prueba;

namespace {

struct Art {
    int id = 0;
    QString clave;
    QString nombre;
};

class EditorCompras : public VentanasCompras {
protected:
    void SetUp() override {
        VentanasCompras::SetUp();
        ajustes::Guarda(*main->registro, ajustes::serie, QStringLiteral("FC"));
        ajustes::Guarda(*main->registro, ajustes::serieOC, QStringLiteral("OC"));
        ajustes::Guarda(*main->registro, ajustes::serieR, QStringLiteral("RE"));
        bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = 'N' WHERE NOMBRE IN ('INTEG_IN_CM', 'INTEG_CP_CM')"));
        registraSelectorArticulos();
        // every print dialog is recorded and cancelled
        vigia.setInterval(30);
        QObject::connect(&vigia, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TfImprimirReporte1*>(w); d && d->isVisible()) {
                    impresiones << d->ID;
                    if (pdf.isEmpty()) {
                        d->reject();
                    } else {
                        d->ArchivoSalida = pdf;
                        d->bImprimir->click();
                        if (d->isVisible()) d->reject();
                    }
                }
            // a capture dialog no test step waits for is cancelled
            if (!capturas) return;
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                d && (qobject_cast<Tfinv_lotes*>(d) || qobject_cast<Tfinv_numseries*>(d))) {
                ++capturasCanceladas;
                d->reject();
            }
        });
        vigia.start();
    }
    void TearDown() override {
        vigia.stop();
        VentanasCompras::TearDown();
    }

    QList<Art> articulos(int n) {
        QList<Art> r;
        for (const QString& f : bd->filas(QStringLiteral(
                 "SELECT FIRST %1 A.ARTICULO_ID, K.CLAVE_ARTICULO, A.NOMBRE FROM ARTICULOS A JOIN CLAVES_ARTICULOS K "
                 "ON K.ARTICULO_ID = A.ARTICULO_ID AND K.ROL_CLAVE_ART_ID = 401 WHERE A.ES_ALMACENABLE = 'S' AND "
                 "A.ESTATUS = 'A' AND COALESCE(A.SEGUIMIENTO, 'N') NOT IN ('L', 'S') ORDER BY A.ARTICULO_ID")
                                                   .arg(n))) {
            const QStringList c = f.split(QLatin1Char('|'));
            r << Art{c[0].toInt(), c[1], c[2]};
        }
        return r;
    }

    // A stored purchase of two lines through the store.
    DocumentoCompra guardada(QChar tipo = QLatin1Char('C'), const QString& estatus = QStringLiteral("N")) {
        const QList<Art> a = articulos(2);
        DocumentoCompra d = documentoDePrueba(tipo);
        d.fecha = QDate::currentDate();
        d.folioProv = QStringLiteral("F%1").arg(++factura);
        d.estatus = estatus;
        for (int i = 0; i < 2; ++i) {
            LineaCompra l;
            l.articuloId = a[i].id;
            l.clave = a[i].clave;
            l.articulo = a[i].nombre;
            l.cantidad = fb::Decimal{(i + 2) * 100000, 5};
            l.unidad = QStringLiteral("Pieza");
            l.precio = Currency::fromRaw((i + 1) * 123450);
            l.porcImpuesto = fb::Decimal{16000000, 6};
            l.monedaId = 1;
            d.AgregaLinea(l);
        }
        guardaYConfirma(d);
        return d;
    }

    // Runs f on the editor once the list shows it; `abrir` opens it. The editor is closed after f
    // unless f closed it.
    bool enEditor(const std::function<void()>& abrir, const std::function<void(Tfcmp_detalle*)>& f) {
        bool hecho = false;
        QTimer sondeo;
        sondeo.setInterval(20);
        QObject::connect(&sondeo, &QTimer::timeout, [&] {
            Tfcmp_maestro* l = fcmp_maestro.data();
            auto* ed = l ? l->editor() : nullptr;
            if (hecho || !ed || !ed->isVisible()) return;
            hecho = true;
            sondeo.stop();
            prueba::asienta();
            f(ed);
            if (l->editor() == ed && ed->enModal()) {
                respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
                ed->close();
            }
        });
        sondeo.start();
        abrir();
        respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdNo : mb::IdOk; };
        return hecho;
    }
    // The editor on the list row of this folio.
    bool abreFolio(const QString& folio, const std::function<void(Tfcmp_detalle*)>& f) {
        Tfcmp_maestro* l = fcmp_maestro ? fcmp_maestro.data() : lista();
        if (!l) return false;
        l->LlenarGrid();
        l->Busca->setText(folio);
        return enEditor([l] { l->bAbrir->click(); }, f);
    }
    bool abreNuevo(QChar tipo, const std::function<void(Tfcmp_detalle*)>& f) {
        Tfcmp_maestro* l = fcmp_maestro ? fcmp_maestro.data() : lista();
        if (!l) return false;
        return enEditor([l, tipo] { l->Nuevo(tipo); }, f);
    }
    // Types a key into the current line's key cell.
    void teclea(Tfcmp_detalle* ed, int row, int col, const QString& texto) {
        ed->Modelo->setData(ed->Modelo->indexOfRow(row, col), texto, Qt::EditRole);
        prueba::asienta();
    }
    int lineas(Tfcmp_detalle* ed) {
        int n = 0;
        for (int r = 0; r < ed->mDetalle->rowCount(); ++r)
            if (ed->mDetalle->integer(r, Tfcmp_detalle::fID) > 0) ++n;
        return n;
    }

    QTimer vigia;
    QList<qint64> impresiones;
    QString pdf; // when set, the print dialog prints "Compra" to it
    bool capturas = true; // batch and serial dialogs are cancelled by the watch
    int capturasCanceladas = 0;
    int factura = 7000;
};

TEST_F(EditorCompras, CargaYNoEncontrado) {
    const DocumentoCompra d = guardada();
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        EXPECT_EQ(ed->vFolio->text(), d.folio);
        EXPECT_EQ(ed->vProv->text(), QStringLiteral("Distribuidora Ferretera del Bajío, S.A. de C.V."));
        EXPECT_EQ(ed->lbTipo->text(), QStringLiteral("Compra"));
        EXPECT_EQ(lineas(ed), 2);
        EXPECT_FALSE(ed->bModificar->isChecked());
        EXPECT_FALSE(ed->enEdicion());
        EXPECT_EQ(ed->lbPartidas->text(), QStringLiteral("Partidas: 2"));
        EXPECT_EQ(ed->lbUnidades->text(), QStringLiteral("Unidades: 5"));
        // view mode: the ERP's own total (column 14 of its procedure)
        const QStringList t = bd->filas(QStringLiteral("SELECT * FROM CALC_TOTALES_DOCTO_CM(:id, 'S')"),
                                        {{"id", qint64(d.id)}});
        ASSERT_EQ(t.size(), 1);
        const QString total = Currency::fromString(t[0].split(QLatin1Char('|'))[13])->format(2);
        EXPECT_EQ(ed->vTotal->text(), QStringLiteral("Total: $") + total);
        EXPECT_TRUE(ed->Grid->isColumnHidden(Tfcmp_detalle::cRecibidas));
        EXPECT_FALSE(ed->bElaborar->isEnabled());
        EXPECT_FALSE(ed->bExcel->isEnabled());
        EXPECT_TRUE(ed->Tabs->isTabEnabled(1)); // no related document: an empty list
        EXPECT_TRUE(ed->Tabs->isTabEnabled(2)); // "CFD": a purchase's voucher
    }));
    // the row's document is gone meanwhile
    Tfcmp_maestro* l = fcmp_maestro.data();
    l->LlenarGrid();
    l->Busca->setText(d.folio);
    bd->exec(QStringLiteral("DELETE FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"), {{"id", qint64(d.id)}});
    mensajes.clear();
    enEditor([l] { l->bAbrir->click(); }, [](Tfcmp_detalle*) {});
    QStringList t = textos();
    EXPECT_TRUE(t.contains(QStringLiteral("No se encontró la compra con folio: ") + FolioCompleto(d.folio, 9)))
        << t.join(QStringLiteral(" | ")).toStdString();
}

// A pending order shows the received units.
TEST_F(EditorCompras, RecibidasEnOrdenPendiente) {
    const DocumentoCompra o = guardada(QLatin1Char('O'), QStringLiteral("P"));
    ASSERT_TRUE(abreFolio(o.folio, [](Tfcmp_detalle* ed) {
        EXPECT_FALSE(ed->Grid->isColumnHidden(Tfcmp_detalle::cRecibidas));
        EXPECT_FALSE(ed->vFactura->isVisible());
        EXPECT_FALSE(ed->Tabs->isTabVisible(2)); // CFD only for purchases
    }));
}

TEST_F(EditorCompras, NuevoDocumento) {
    struct Caso {
        QChar tipo;
        QString titulo;
        QString estatus;
        bool factura;
        QString etiqueta;
    } casos[] = {
        {QLatin1Char('C'), QStringLiteral("Compra"), QStringLiteral("N"), true, QStringLiteral("Factura:")},
        {QLatin1Char('O'), QStringLiteral("Orden de compra"), QStringLiteral("P"), false, QString()},
        {QLatin1Char('R'), QStringLiteral("Recepción de mercancía"), QStringLiteral("P"), true,
         QStringLiteral("Remisión:")},
    };
    for (const Caso& c : casos) {
        ASSERT_TRUE(abreNuevo(c.tipo, [&](Tfcmp_detalle* ed) {
            EXPECT_EQ(ed->lbTipo->text(), c.titulo);
            EXPECT_EQ(ed->estatus, c.estatus);
            EXPECT_TRUE(ed->Nvo);
            EXPECT_TRUE(ed->bModificar->isChecked());
            EXPECT_TRUE(ed->enEdicion());
            EXPECT_TRUE(ed->vFolio->isReadOnly());
            EXPECT_EQ(ed->vFolio->text(), QString());
            EXPECT_EQ(ed->CveProv, 0);
            EXPECT_EQ(ed->vMonedas->currentData().toInt(), -1); // no currency yet
            EXPECT_EQ(ed->vTotal->text(), QStringLiteral("Total: 0.00"));
            EXPECT_EQ(ed->mDetalle->rowCount(), 1);
            EXPECT_EQ(ed->vFactura->isVisible(), c.factura);
            if (c.factura) EXPECT_EQ(ed->lbFactura->text(), c.etiqueta);
            EXPECT_EQ(ed->vFecha->date(), QDate::currentDate());
        })) << c.titulo.toStdString();
    }
}

// The supplier by key: its currency; an unknown, suspended or cancelled one is refused and leaves
// the document without supplier.
TEST_F(EditorCompras, ProveedorPorClave) {
    const QStringList claves = bd->filas(QStringLiteral(
        "SELECT P.PROVEEDOR_ID, K.CLAVE_PROV FROM PROVEEDORES P JOIN CLAVES_PROVEEDORES K "
        "ON K.PROVEEDOR_ID = P.PROVEEDOR_ID WHERE P.PROVEEDOR_ID IN (834, 835, 836) ORDER BY P.PROVEEDOR_ID"));
    ASSERT_EQ(claves.size(), 3);
    const QString cvePinturas = claves[0].split(QLatin1Char('|'))[1];
    const QString cveHidraulica = claves[1].split(QLatin1Char('|'))[1];
    const QString cveOmega = claves[2].split(QLatin1Char('|'))[1];
    bd->exec(QStringLiteral("UPDATE PROVEEDORES SET ESTATUS = 'S' WHERE PROVEEDOR_ID = 834"));
    bd->exec(QStringLiteral("UPDATE PROVEEDORES SET ESTATUS = 'B' WHERE PROVEEDOR_ID = 835"));
    ASSERT_TRUE(abreNuevo(QLatin1Char('C'), [&](Tfcmp_detalle* ed) {
        struct Caso {
            QString clave;
            int proveedor;
            QString mensaje;
        } casos[] = {
            {cveOmega, 836, QString()},
            {QStringLiteral("NOEXISTE"), 0, QStringLiteral("No fue posible encontrar al proveedor con clave = NOEXISTE")},
            {cvePinturas, 0, QStringLiteral("El proveedor está suspendido para compras\r\r") + cvePinturas},
            {cveHidraulica, 0, QStringLiteral("El proveedor está dado de baja\r\r") + cveHidraulica},
        };
        for (const Caso& c : casos) {
            mensajes.clear();
            ed->CveProv = 0;
            ed->NombreProv.clear();
            ed->vProv->setText(c.clave);
            ed->vProv->setFocus();
            QTest::keyClick(ed->vProv, Qt::Key_Return);
            EXPECT_EQ(ed->CveProv, c.proveedor) << c.clave.toStdString();
            EXPECT_EQ(textos(), c.mensaje.isEmpty() ? QStringList() : QStringList{c.mensaje});
            if (c.proveedor == 836) {
                EXPECT_EQ(ed->vMonedas->currentData().toInt(), 2); // the supplier's currency
                EXPECT_EQ(ed->vProv->text(), QStringLiteral("Importadora de Herramientas Omega, S.A. de C.V."));
            }
        }
    }));
}

// Adding an article: outside edit mode, without currency, an unknown key, in that order; a tracked
// article twice gives one line, an untracked one two.
TEST_F(EditorCompras, AgregarArticulo) {
    const QList<Art> a = articulos(2);
    const DocumentoCompra d = guardada();
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        mensajes.clear();
        EXPECT_FALSE(ed->AgregaArt(a[0].id, 1, QString(), QString()));
        EXPECT_EQ(textos(), QStringList{QStringLiteral("No se está modificando la compra, no se permite agregar "
                                                       "artículos")});
    }));
    bd->exec(QStringLiteral("UPDATE ARTICULOS SET SEGUIMIENTO = 'L' WHERE ARTICULO_ID = :id"), {{"id", qint64(a[1].id)}});
    ASSERT_TRUE(abreNuevo(QLatin1Char('C'), [&](Tfcmp_detalle* ed) {
        ed->vProv->setText(QStringLiteral("X"));
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvBajio), true));
        ed->vMonedas->setCurrentIndex(0); // none
        mensajes.clear();
        EXPECT_FALSE(ed->AgregaArt(a[0].id, 1, QString(), QString()));
        EXPECT_EQ(textos(), QStringList{QStringLiteral("Es necesario elegir un tipo de moneda para el documento")});
        EXPECT_FALSE(ed->Modificado);
        EXPECT_EQ(lineas(ed), 0);
        ed->vMonedas->setCurrentIndex(ed->vMonedas->findData(1));
        mensajes.clear();
        teclea(ed, 0, Tfcmp_detalle::cClave, QStringLiteral("NO-EXISTE-99"));
        EXPECT_EQ(textos(), QStringList{QStringLiteral("El artículo con clave: 'NO-EXISTE-99' no existe, favor de "
                                                       "verificar")});
        EXPECT_EQ(lineas(ed), 0);
        // untracked twice: two lines; tracked twice: one
        teclea(ed, 0, Tfcmp_detalle::cClave, a[0].clave);
        EXPECT_EQ(lineas(ed), 1);
        EXPECT_TRUE(ed->AgregaArt(a[0].id, 1, QString(), QString()));
        EXPECT_EQ(lineas(ed), 2);
        EXPECT_TRUE(ed->AgregaArt(a[1].id, 1, QString(), QString()));
        EXPECT_FALSE(ed->AgregaArt(a[1].id, 1, QString(), QString()));
        EXPECT_EQ(lineas(ed), 3);
        // positions number on
        QList<int> pos;
        for (int r = 0; r < ed->mDetalle->rowCount(); ++r)
            if (ed->mDetalle->integer(r, Tfcmp_detalle::fID) > 0) pos << ed->mDetalle->integer(r, Tfcmp_detalle::fPartida);
        EXPECT_EQ(pos, (QList<int>{1, 2, 3}));
        EXPECT_EQ(ed->mDetalle->text(0, Tfcmp_detalle::fClave), a[0].clave);
    }));
}

// A batch-tracked article added to a reception asks for its batches: two batches (one on hand,
// one new) make the line's units; the save writes them as the line's breakdown; the stored
// document shows them again, outside edit mode read-only.
TEST_F(EditorCompras, LotesAlAgregarYGuardar) {
    const QList<Art> a = articulos(2);
    bd->exec(QStringLiteral("UPDATE ARTICULOS SET SEGUIMIENTO = 'L' WHERE ARTICULO_ID = :id"), {{"id", qint64(a[1].id)}});
    const int enMano = int(bd->entero(QStringLiteral("SELECT GEN_ID(ID_CATALOGOS, 1) FROM RDB$DATABASE")));
    bd->exec(QStringLiteral("INSERT INTO ARTICULOS_DISCRETOS (ART_DISCRETO_ID, CLAVE, ARTICULO_ID, TIPO, FECHA) "
                            "VALUES (:id, 'LT-EN-MANO', :a, 'L', DATE '2026-01-31')"),
             {{"id", qint64(enMano)}, {"a", qint64(a[1].id)}});
    bd->exec(QStringLiteral("INSERT INTO EXIS_DISCRETOS (ART_DISCRETO_ID, ALMACEN_ID, EXISTENCIA) VALUES (:id, :al, 4)"),
             {{"id", qint64(enMano)}, {"al", qint64(AlmGeneral)}});
    capturas = false;
    QString folio;
    ASSERT_TRUE(abreNuevo(QLatin1Char('R'), [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        ed->vFactura->setText(QStringLiteral("R-445"));
        // an untracked article asks nothing
        EXPECT_TRUE(ed->AgregaArt(a[0].id, 2, QString(), QString()));
        int abiertos = 0;
        alAbrir<Tfinv_lotes>([&](Tfinv_lotes* d) {
            ++abiertos;
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Lotes"));
            EXPECT_TRUE(d->bAceptar->isEnabled());
            d->ClaveEscrita(0, QStringLiteral("LT-EN-MANO"));
            d->UnidadesEscritas(0, QStringLiteral("3"));
            d->ClaveEscrita(1, QStringLiteral("LT-NUEVO-7"));
            d->UnidadesEscritas(1, QStringLiteral("2.5"));
            EXPECT_EQ(d->lPie->text(), QStringLiteral("2 lotes"));
            d->bAceptarClick();
        });
        EXPECT_TRUE(ed->AgregaArt(a[1].id, 1, QString(), QString()));
        EXPECT_EQ(abiertos, 1);
        ASSERT_EQ(lineas(ed), 2);
        EXPECT_EQ(ed->mDetalle->decimal(1, Tfcmp_detalle::fCantidad).toDouble(), 5.5);
        const int partida = ed->mDetalle->integer(1, Tfcmp_detalle::fPartida);
        ASSERT_EQ(ed->mNumSeries.value(partida).size(), 2);
        EXPECT_EQ(ed->mNumSeries.value(partida)[0].idNum, enMano);
        // the new batch is committed at once, before the document is saved
        EXPECT_EQ(bd->entero(QStringLiteral("SELECT COUNT(*) FROM ARTICULOS_DISCRETOS WHERE CLAVE = 'LT-NUEVO-7' "
                                            "AND ARTICULO_ID = :a AND TIPO = 'L'"),
                             {{"a", qint64(a[1].id)}}),
                  1);
        // a line already captured is not asked again at save
        mensajes.clear();
        ed->GuardarCerrar();
        prueba::asienta();
        EXPECT_EQ(abiertos, 1);
        EXPECT_FALSE(ed->isVisible()) << textos().join(QStringLiteral(" | ")).toStdString();
        folio = ed->vFolio->text();
    }));
    ASSERT_FALSE(folio.isEmpty());
    EXPECT_EQ(bd->filas(QStringLiteral(
                  "SELECT A.CLAVE, G.UNIDADES FROM DESGLOSE_EN_DISCRETOS_CM G JOIN ARTICULOS_DISCRETOS A ON "
                  "A.ART_DISCRETO_ID = G.ART_DISCRETO_ID JOIN DOCTOS_CM_DET L ON L.DOCTO_CM_DET_ID = "
                  "G.DOCTO_CM_DET_ID JOIN DOCTOS_CM D ON D.DOCTO_CM_ID = L.DOCTO_CM_ID WHERE D.FOLIO = :f AND "
                  "D.TIPO_DOCTO = 'R' ORDER BY A.CLAVE"),
                          {{"f", FolioCompleto(folio, 9)}}),
              (QStringList{QStringLiteral("LT-EN-MANO|3.00000"), QStringLiteral("LT-NUEVO-7|2.50000")}));
    // the stored reception shows its batches; outside edit mode nothing changes
    ASSERT_TRUE(abreFolio(folio, [&](Tfcmp_detalle* ed) {
        int fila = -1;
        for (int r = 0; r < ed->mDetalle->rowCount(); ++r)
            if (ed->mDetalle->integer(r, Tfcmp_detalle::fID) == a[1].id) fila = r;
        ASSERT_GE(fila, 0);
        QStringList vistos;
        alAbrir<Tfinv_lotes>([&](Tfinv_lotes* d) {
            EXPECT_FALSE(d->bAceptar->isEnabled());
            for (const cmp::RenglonDiscreto& r : d->renglones())
                if (!r.clave.isEmpty()) vistos << r.clave;
            d->reject();
        });
        EXPECT_TRUE(ed->NumerosDeLinea(fila));
        vistos.sort();
        EXPECT_EQ(vistos, (QStringList{QStringLiteral("LT-EN-MANO"), QStringLiteral("LT-NUEVO-7")}));
        EXPECT_EQ(ed->mDetalle->decimal(fila, Tfcmp_detalle::fCantidad).toDouble(), 5.5);
        EXPECT_FALSE(ed->Modificado);
    }));
}

// Serial numbers are asked only while purchases integrate with inventories, never in an order; a
// number already on another line is refused; deleting a line takes its own rows only; a line
// without any captured is asked again at save.
TEST_F(EditorCompras, SeriesPorLinea) {
    const QList<Art> a = articulos(2);
    bd->exec(QStringLiteral("UPDATE ARTICULOS SET SEGUIMIENTO = 'S' WHERE ARTICULO_ID IN (:a, :b)"),
             {{"a", qint64(a[0].id)}, {"b", qint64(a[1].id)}});
    capturas = false;
    // integration off: nothing asked; an order never asks
    for (QChar tipo : {QLatin1Char('C'), QLatin1Char('O')}) {
        if (tipo == QLatin1Char('O'))
            bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = 'S' WHERE NOMBRE = 'INTEG_IN_CM'"));
        ASSERT_TRUE(abreNuevo(tipo, [&](Tfcmp_detalle* ed) {
            ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
            EXPECT_TRUE(ed->AgregaArt(a[0].id, 1, QString(), QString()));
            EXPECT_FALSE(ed->NumerosDeLinea(0));
            EXPECT_TRUE(ed->mNumSeries.isEmpty());
        }));
    }
    ASSERT_TRUE(abreNuevo(QLatin1Char('C'), [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        QStringList avisos;
        alAbrir<Tfinv_numseries>([&](Tfinv_numseries* d) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Números de serie"));
            d->ClaveEscrita(0, QStringLiteral("SN-UNO-1"));
            if (d->mDetalle->rowCount() < 2) d->mDetalle->append();
            d->ClaveEscrita(1, QStringLiteral("SN-UNO-2"));
            d->bAceptarClick();
        });
        EXPECT_TRUE(ed->AgregaArt(a[0].id, 1, QString(), QString()));
        alAbrir<Tfinv_numseries>([&](Tfinv_numseries* d) {
            mensajes.clear();
            d->ClaveEscrita(0, QStringLiteral("SN-UNO-2"));
            avisos = textos();
            if (d->mDetalle->rowCount() < 1) d->mDetalle->append();
            d->ClaveEscrita(0, QStringLiteral("SN-DOS-1"));
            d->bAceptarClick();
        });
        EXPECT_TRUE(ed->AgregaArt(a[1].id, 1, QString(), QString()));
        EXPECT_EQ(avisos, QStringList{QStringLiteral("El número de serie ya está en la lista")});
        ASSERT_EQ(lineas(ed), 2);
        EXPECT_EQ(ed->mDetalle->decimal(0, Tfcmp_detalle::fCantidad).toDouble(), 2.0);
        EXPECT_EQ(ed->mDetalle->decimal(1, Tfcmp_detalle::fCantidad).toDouble(), 1.0);
        const int p1 = ed->mDetalle->integer(0, Tfcmp_detalle::fPartida);
        const int p2 = ed->mDetalle->integer(1, Tfcmp_detalle::fPartida);
        const DocumentoCompra d = ed->documento();
        ASSERT_EQ(d.lineas.size(), 2);
        EXPECT_EQ(d.lineas[0].discretos.size(), 2);
        ASSERT_EQ(d.lineas[1].discretos.size(), 1);
        EXPECT_EQ(d.lineas[1].discretos[0].clave, QStringLiteral("SN-DOS-1"));
        // the first line goes with its rows; the second keeps its own
        ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(0, Tfcmp_detalle::cClave));
        ed->BorraLinea();
        EXPECT_FALSE(ed->mNumSeries.contains(p1));
        EXPECT_EQ(ed->mNumSeries.value(p2).size(), 1);
        // a line without serial numbers is asked for them at save (cancelled here: the save goes on
        // to the store, which needs a supplier invoice)
        ed->mNumSeries.clear();
        int pedidos = 0;
        alAbrir<Tfinv_numseries>([&](Tfinv_numseries* dlg) {
            ++pedidos;
            dlg->reject();
        });
        respuesta = [](const MensajeMostrado&) { return mb::IdOk; };
        ed->GuardarCerrar();
        prueba::asienta();
        EXPECT_EQ(pedidos, 1);
    }));
}

// "Excel" / "Importar" on a new purchase: the refusals before the file; a workbook whose data begin
// on row 3 through the file and column dialogs: rows by name, by key, skipped; each line priced by
// its own cost cell (a text holding a number included); a file that is no workbook keeps the lines
// and says why; a stored document has the menu disabled.
TEST_F(EditorCompras, ImportarDeExcel) {
    const QList<Art> a = articulos(2);
    testenv::TempDir dir;
    const QString xlsx = dir.file("lineas.xlsx");
    {
        sheet::Libro l(xlsx);
        const QVariant filas[][4] = {
            {a[0].clave, a[0].nombre, 2, 10.5},                           // by name
            {a[1].clave, QStringLiteral("Sin tal nombre"), 3, QStringLiteral(" 7.25 ")}, // by key
            {a[0].clave, a[0].nombre, 0, 99},                             // no units: skipped
            {QStringLiteral("NO-HAY-CLAVE"), QStringLiteral("Tampoco"), 5, 1}, // no article
            {a[0].clave, QString(), 1, 4},                                // by key again: a line of its own
        };
        int f = 3;
        for (const auto& r : filas) {
            for (int c = 0; c < 4; ++c)
                if (!r[c].toString().isEmpty()) l.Valor(f, c + 1, r[c]);
            ++f;
        }
        l.Valor(1, 1, QStringLiteral("Clave"));
        l.Guarda();
    }
    ASSERT_TRUE(abreNuevo(QLatin1Char('C'), [&](Tfcmp_detalle* ed) {
        EXPECT_TRUE(ed->bExcel->isEnabled());
        mensajes.clear();
        ed->dxBarButton8Click();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("Primero debe seleccionar un proveedor")});
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        // the variation questions of far prices are answered yes
        respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdYes : mb::IdOk; };
        alAbrir<QFileDialog>([&](QFileDialog* d) {
            if (!aceptaArchivo(d, xlsx)) return;
            alAbrir<TfImpExcelOrdenes>([](TfImpExcelOrdenes* c) {
                c->sRenglon->setValue(3);
                c->bNext->click();
            });
        });
        mensajes.clear();
        ed->dxBarButton8Click();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("Se importaron 3 partidas")});
        ASSERT_EQ(lineas(ed), 3);
        struct Esperada {
            int id;
            double cantidad;
            QString precio;
        } esperadas[] = {{a[0].id, 2, QStringLiteral("10.5000")},
                         {a[1].id, 3, QStringLiteral("7.2500")},
                         {a[0].id, 1, QStringLiteral("4.0000")}};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(ed->mDetalle->integer(i, Tfcmp_detalle::fID), esperadas[i].id);
            EXPECT_EQ(ed->mDetalle->decimal(i, Tfcmp_detalle::fCantidad).toDouble(), esperadas[i].cantidad);
            EXPECT_EQ(ed->mDetalle->money(i, Tfcmp_detalle::fImporte).toString(), esperadas[i].precio);
        }
        EXPECT_FALSE(ed->CapRap); // quick capture back as it was
        // a file that is no workbook: the lines stay, the reader's text is shown
        const QString roto = dir.file("roto.xlsx");
        QFile f(roto);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no es un libro");
        f.close();
        mensajes.clear();
        ed->ImportaExcel(roto, cmp::ColumnasExcel{});
        ASSERT_EQ(mensajes.size(), 1);
        EXPECT_TRUE(mensajes[0].texto.startsWith(QStringLiteral("No fue posible abrir el archivo: ")))
            << mensajes[0].texto.toStdString();
        EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Error"));
        EXPECT_EQ(lineas(ed), 3);
    }));
    const DocumentoCompra d = guardada();
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) { EXPECT_FALSE(ed->bExcel->isEnabled()); }));
}

// The edit lock is held in the editor's own transaction: another connection cannot lock the folio
// meanwhile; leaving edit mode releases it; a failed save keeps it and the edit.
TEST_F(EditorCompras, BloqueoDeEdicion) {
    const DocumentoCompra d = guardada();
    ASSERT_TRUE(otroPuedeBloquear(d.folio));
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        ed->bModificar->click();
        EXPECT_TRUE(ed->bModificar->isChecked());
        EXPECT_TRUE(ed->conBloqueo());
        EXPECT_TRUE(ed->enEdicion());
        EXPECT_FALSE(otroPuedeBloquear(d.folio));
        // another module's commit of the company write transaction leaves it alone
        main->c.TStart();
        main->c.TCommit();
        EXPECT_FALSE(otroPuedeBloquear(d.folio));
        // a save the store refuses keeps the lock and the edit
        ed->vFactura->clear();
        mensajes.clear();
        ed->GuardarCerrar();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("Indique un folio para el documento del proveedor")});
        EXPECT_TRUE(ed->enModal());
        EXPECT_TRUE(ed->bModificar->isChecked());
        EXPECT_FALSE(otroPuedeBloquear(d.folio));
        // the second press leaves edit mode: the lock ends
        ed->bModificar->click();
        EXPECT_FALSE(ed->bModificar->isChecked());
        EXPECT_TRUE(otroPuedeBloquear(d.folio));
    }));
    // a second editor is refused while another connection holds the lock
    testenv::Sql otro(erp.empresa(Ferre));
    fb::Transaction tr(otro.db);
    fb::Statement s(otro.db, &tr);
    s.setSql(QStringLiteral("SELECT DOCTO_CM_ID FROM DOCTOS_CM WHERE FOLIO = :f FOR UPDATE WITH LOCK"));
    s.setParam(QStringLiteral("f"), FolioCompleto(d.folio, 9));
    s.exec();
    while (s.next()) {
    }
    s.close();
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        mensajes.clear();
        ed->bModificar->click();
        EXPECT_EQ(textos(), QStringList{Tfcmp_detalle::TextoBloqueo});
        EXPECT_FALSE(ed->bModificar->isChecked());
        EXPECT_FALSE(ed->enEdicion());
    }));
    tr.rollback();
}

// Refusals of edit mode by status and permission.
TEST_F(EditorCompras, EdicionRechazada) {
    const DocumentoCompra cancelada = guardada();
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET ESTATUS = 'C' WHERE DOCTO_CM_ID = :id"), {{"id", qint64(cancelada.id)}});
    const DocumentoCompra recibida = guardada(QLatin1Char('O'), QStringLiteral("P"));
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET ESTATUS = 'R' WHERE DOCTO_CM_ID = :id"), {{"id", qint64(recibida.id)}});
    const DocumentoCompra sinPermiso = guardada();
    struct Caso {
        QString folio;
        quint32 quitar;
        QString mensaje;
    } casos[] = {
        {cancelada.folio, 0, QStringLiteral("No es posible modificar un documento cancelado.")},
        {recibida.folio, 0, QStringLiteral("No es posible modificar una orden de compra recibida.")},
        {sinPermiso.folio, 0x8,
         QStringLiteral("No tiene permisos para modificar la compra\r¿Desea que otro usuario lo autorice?")},
    };
    for (const Caso& c : casos) {
        Accesos[Tfcmp_maestro::Modulo] = AccesoAdministrador & ~c.quitar;
        ASSERT_TRUE(abreFolio(c.folio, [&](Tfcmp_detalle* ed) {
            mensajes.clear();
            ed->bModificar->click();
            EXPECT_EQ(textos(), QStringList{c.mensaje});
            EXPECT_FALSE(ed->bModificar->isChecked());
            EXPECT_FALSE(ed->conBloqueo());
        }));
        EXPECT_TRUE(otroPuedeBloquear(c.folio));
    }
    Accesos[Tfcmp_maestro::Modulo] = AccesoAdministrador;
}

// A new purchase: supplier, a typed key, a quantity; F11 stores it, prints (the dialog cancelled),
// closes, and the list shows the saved folio.
TEST_F(EditorCompras, GuardarYCerrar) {
    const QList<Art> a = articulos(1);
    QString folio;
    ASSERT_TRUE(abreNuevo(QLatin1Char('C'), [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        ed->vFactura->setText(QStringLiteral("B778"));
        teclea(ed, 0, Tfcmp_detalle::cClave, a[0].clave);
        teclea(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("4"));
        // far from the supplier's price: the variation question, answered yes
        respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
        teclea(ed, 0, Tfcmp_detalle::cPrecio, QStringLiteral("12.5"));
        respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdNo : mb::IdOk; };
        EXPECT_EQ(ed->lbUnidades->text(), QStringLiteral("Unidades: 4"));
        EXPECT_EQ(ed->vTotal->text(), QStringLiteral("Total: $58.00")); // 50 + 16 %
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible()) << textos().join(QStringLiteral(" | ")).toStdString();
        folio = ed->vFolio->text();
    }));
    ASSERT_FALSE(folio.isEmpty());
    const QStringList fila = bd->filas(
        QStringLiteral("SELECT D.PROVEEDOR_ID, L.UNIDADES, L.PRECIO_UNITARIO FROM DOCTOS_CM D JOIN DOCTOS_CM_DET L "
                       "ON L.DOCTO_CM_ID = D.DOCTO_CM_ID WHERE D.FOLIO = :f AND D.TIPO_DOCTO = 'C'"),
        {{"f", FolioCompleto(folio, 9)}});
    EXPECT_EQ(fila, QStringList{QStringLiteral("832|4.00000|12.500000")});
    EXPECT_EQ(impresiones.size(), 1); // the print dialog after the save
    const std::optional<FilaCompra> f = fcmp_maestro->filaActual();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->folio, FolioCorto(FolioCompleto(folio, 9)));
    // the amount in words was committed before the dialog
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT COUNT(*) FROM KVO_CANT_LETRA K JOIN DOCTOS_CM D ON D.DOCTO_CM_ID = "
                                       "K.ID_DOCTO WHERE D.FOLIO = :f"),
                        {{"f", FolioCompleto(folio, 9)}}),
              QStringList{QStringLiteral("1")});
}

// The print flow in view mode: with OK the form is printed with its words and the document marked
// printed; with Cancel nothing is marked; a failing write of the mark is rolled back and shown.
TEST_F(EditorCompras, Impresion) {
    const DocumentoCompra d = guardada();
    main->registro->Guarda(QStringLiteral("SYSDBA"), QStringLiteral("Inventarios"), QStringLiteral("Compras"),
                           QStringLiteral("Forma"), QStringLiteral("Compra"));
    auto emitida = [&] {
        return bd->filas(QStringLiteral("SELECT FORMA_EMITIDA FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
                         {{"id", qint64(d.id)}});
    };
    // Cancel
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        EXPECT_TRUE(ed->Imprime());
        EXPECT_FALSE(ed->chb_impresa->isChecked());
    }));
    EXPECT_EQ(impresiones, QList<qint64>{d.id});
    EXPECT_EQ(emitida(), QStringList{QStringLiteral("N")});
    // the words are there for the form even after a cancelled dialog
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT COUNT(*) FROM KVO_CANT_LETRA WHERE ID_DOCTO = :id"),
                        {{"id", qint64(d.id)}}),
              QStringList{QStringLiteral("1")});
    // OK: printed to a file, marked
    pdf = config.file(QStringLiteral("compra.pdf"));
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        EXPECT_TRUE(ed->Imprime());
        EXPECT_TRUE(ed->chb_impresa->isChecked());
    }));
    EXPECT_EQ(emitida(), QStringList{QStringLiteral("S")});
    const QString t = textoPdf(pdf);
    const QStringList letra = bd->filas(QStringLiteral("SELECT CANTIDAD_LETRA FROM KVO_CANT_LETRA WHERE ID_DOCTO = :id"),
                                        {{"id", qint64(d.id)}});
    ASSERT_EQ(letra.size(), 1);
    for (const QString& esperado : {FolioCompleto(d.folio, 9), d.lineas[0].clave, d.lineas[1].clave, letra[0],
                                    QStringLiteral("Total: $")})
        EXPECT_TRUE(t.contains(esperado)) << esperado.toStdString() << "\n" << t.toStdString();
    // a failing mark: rolled back and shown
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET FORMA_EMITIDA = 'N' WHERE DOCTO_CM_ID = :id"), {{"id", qint64(d.id)}});
    main.reset();
    bd->ddl(QStringLiteral("CREATE EXCEPTION EX_PRUEBA_MARCA 'sin marca'"));
    bd->ddl(QStringLiteral("CREATE TRIGGER PRUEBA_MARCA FOR DOCTOS_CM BEFORE UPDATE AS BEGIN "
                           "IF (NEW.FORMA_EMITIDA = 'S') THEN EXCEPTION EX_PRUEBA_MARCA; END"));
    ASSERT_NO_FATAL_FAILURE(reabreMain());
    mensajes.clear();
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        ed->Imprime();
        EXPECT_FALSE(ed->chb_impresa->isChecked());
    }));
    ASSERT_FALSE(mensajes.isEmpty());
    EXPECT_TRUE(mensajes.last().texto.startsWith(QStringLiteral("Error: \r"))) << mensajes.last().texto.toStdString();
    EXPECT_TRUE(mensajes.last().texto.contains(QStringLiteral("sin marca")));
    EXPECT_EQ(mensajes.last().titulo, QStringLiteral("Error"));
    EXPECT_EQ(emitida(), QStringList{QStringLiteral("N")});
}

// "Arriba" and "Abajo" move over the list's rows: asked first in edit mode, nothing at the last row.
TEST_F(EditorCompras, ArribaYAbajo) {
    const DocumentoCompra a = guardada();
    const DocumentoCompra b = guardada();
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    l->Busca->setText(QStringLiteral("FC"));
    ASSERT_TRUE(l->IrAFolio(a.folio));
    ASSERT_TRUE(enEditor([l] { l->bAbrir->click(); }, [&](Tfcmp_detalle* ed) {
        EXPECT_EQ(ed->vFolio->text(), a.folio);
        ed->bAbajo->click();
        EXPECT_EQ(ed->vFolio->text(), b.folio);
        EXPECT_EQ(ed->Id_Doc, b.id);
        // the last row: nothing changes
        ed->bAbajo->click();
        EXPECT_EQ(ed->vFolio->text(), b.folio);
        // in edit mode the question comes first; No keeps the document and the edit
        ed->bModificar->click();
        ASSERT_TRUE(ed->conBloqueo());
        mensajes.clear();
        ed->bArriba->click();
        EXPECT_EQ(textos(), QStringList{QStringLiteral("¿Desea cancelar la edición de la compra?")});
        EXPECT_EQ(ed->vFolio->text(), b.folio);
        EXPECT_TRUE(ed->conBloqueo());
        respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
        ed->bArriba->click();
        EXPECT_EQ(ed->vFolio->text(), a.folio);
        EXPECT_FALSE(ed->conBloqueo());
        EXPECT_TRUE(otroPuedeBloquear(b.folio));
    }));
}

// Cancelling acts on the editor's own document, also after the list reloaded with a new row above.
TEST_F(EditorCompras, CancelarDocumentoPropio) {
    const DocumentoCompra a = guardada();
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    l->Busca->setText(QStringLiteral("FC"));
    ASSERT_TRUE(l->IrAFolio(a.folio));
    ASSERT_TRUE(enEditor([l] { l->bAbrir->click(); }, [&](Tfcmp_detalle* ed) {
        // a document lands before it in folio order, and the list reloads keeping its row number
        agrega({QStringLiteral("C"), QStringLiteral("FA1"), QDate::currentDate()});
        l->recargaDelEditor = true;
        l->LlenarGrid();
        l->recargaDelEditor = false;
        respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
        ed->bCancelar->click();
        EXPECT_EQ(ed->estatus, QStringLiteral("C"));
    }));
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT ESTATUS FROM DOCTOS_CM WHERE FOLIO IN ('FA1', :f) ORDER BY FOLIO"),
                        {{"f", FolioCompleto(a.folio, 9)}}),
              (QStringList{QStringLiteral("N"), QStringLiteral("C")}));
}

// Save and new: stored, the list reloaded under the open editor, a new empty document.
TEST_F(EditorCompras, GuardarYNuevo) {
    const QList<Art> a = articulos(1);
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    const int antes = l->mCompras->rowCount();
    ASSERT_TRUE(abreNuevo(QLatin1Char('O'), [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvBajio), true));
        teclea(ed, 0, Tfcmp_detalle::cClave, a[0].clave);
        ed->bGuardarNuevo->click();
        prueba::asienta();
        EXPECT_TRUE(ed->isVisible());
        EXPECT_TRUE(ed->Nvo);
        EXPECT_EQ(ed->CveProv, 0);
        EXPECT_EQ(lineas(ed), 0);
        EXPECT_EQ(l->mCompras->rowCount(), antes + 1);
    }));
    EXPECT_EQ(impresiones.size(), 1);
}

// While the purchase editor waits behind the picker, another editor's call is refused.
TEST_F(EditorCompras, SelectorEnUso) {
    ASSERT_TRUE(abreNuevo(QLatin1Char('C'), [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvBajio), true));
        ed->bArticulos->click();
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible());
        EXPECT_TRUE(ed->pickerAbierto());
        // another editor asks for the picker
        Tfcmp_detalle otro(nullptr, main->c, *main->registro);
        otro.PreparaNuevo(QLatin1Char('C'));
        otro.show();
        prueba::asienta();
        otro.CveProv = ProvBajio;
        mensajes.clear();
        otro.ListaArticulos();
        EXPECT_EQ(textos(), QStringList{TextoSelectorEnUso});
        EXPECT_FALSE(otro.pickerAbierto());
        EXPECT_TRUE(ed->pickerAbierto());
        otro.hide();
        if (farts_trans) farts_trans->close();
        prueba::asienta();
    }));
}

// Cell checks: the price-variation question both ways at its limit (10 % of 100.00), a negative
// quantity, a discount over 100; Ctrl+Delete takes the line and its amount out of the total.
TEST_F(EditorCompras, RevisionDeCeldas) {
    bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = 'S' WHERE NOMBRE = 'RECHAZAR_VAR_COSTO'"));
    bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = '10' WHERE NOMBRE = 'PCTJE_VAR_COSTO'"));
    const QList<Art> a = articulos(2);
    ASSERT_TRUE(abreNuevo(QLatin1Char('C'), [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvBajio), true));
        ASSERT_TRUE(ed->AgregaArt(a[0].id, 1, QString(), QString()));
        struct Caso {
            QString precio;
            int respuesta;
            bool pregunta;
            QString queda;
        } casos[] = {
            {QStringLiteral("110.00"), mb::IdNo, false, QStringLiteral("110.0000")},
            {QStringLiteral("90.00"), mb::IdNo, false, QStringLiteral("90.0000")},
            {QStringLiteral("110.01"), mb::IdNo, true, QStringLiteral("100.0000")},
            {QStringLiteral("89.99"), mb::IdYes, true, QStringLiteral("89.9900")},
        };
        for (const Caso& c : casos) {
            ed->mDetalle->set(0, Tfcmp_detalle::fCostoInicial, *Currency::fromString(u"100"));
            respuesta = [&c](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? c.respuesta : mb::IdOk; };
            mensajes.clear();
            teclea(ed, 0, Tfcmp_detalle::cPrecio, c.precio);
            EXPECT_EQ(!mensajes.isEmpty() && mensajes[0].texto.startsWith(QStringLiteral("El precio de compra cambia en ")),
                      c.pregunta)
                << c.precio.toStdString();
            EXPECT_EQ(ed->mDetalle->money(0, Tfcmp_detalle::fImporte).toString(4), c.queda) << c.precio.toStdString();
        }
        respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdNo : mb::IdOk; };
        struct Rechazo {
            int columna;
            QString texto;
            QString mensaje;
        } rechazos[] = {
            {Tfcmp_detalle::cCantidad, QStringLiteral("-1"), TextoCantidadInvalida},
            {Tfcmp_detalle::cDescuento, QStringLiteral("100.5"), QStringLiteral("El porcentaje de descuento está incorrecto.")},
            {Tfcmp_detalle::cPrecio, QStringLiteral("-3"), QStringLiteral("El precio especificado no es válido")},
        };
        for (const Rechazo& r : rechazos) {
            mensajes.clear();
            teclea(ed, 0, r.columna, r.texto);
            EXPECT_EQ(textos(), QStringList{r.mensaje});
        }
        EXPECT_EQ(ed->mDetalle->decimal(0, Tfcmp_detalle::fCantidad).toString(), QStringLiteral("1.00000"));
        const QString conUna = ed->vTotal->text();
        EXPECT_EQ(conUna, QStringLiteral("Total: $104.39")); // 89.99 and its tax 14.3984 to cents
        ASSERT_TRUE(ed->AgregaArt(a[1].id, 1, QString(), QString()));
        respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
        teclea(ed, 1, Tfcmp_detalle::cPrecio, QStringLiteral("10"));
        respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdNo : mb::IdOk; };
        const QString conDos = ed->vTotal->text();
        EXPECT_NE(conDos, conUna);
        ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(1, Tfcmp_detalle::cClave));
        QTest::keyClick(ed->Grid, Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(lineas(ed), 1);
        EXPECT_EQ(ed->vTotal->text(), conUna);
    }));
}

// A currency change converts every line's price through the ERP; a supplier typed over another
// with lines asks first, and No keeps the previous supplier and its lines.
TEST_F(EditorCompras, MonedaYCambioDeProveedor) {
    const QList<Art> a = articulos(1);
    const QString clave = bd->filas(QStringLiteral("SELECT CLAVE_PROV FROM CLAVES_PROVEEDORES WHERE PROVEEDOR_ID = 832"))
                              .value(0);
    ASSERT_TRUE(abreNuevo(QLatin1Char('C'), [&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvBajio), true));
        ASSERT_TRUE(ed->AgregaArt(a[0].id, 1, QString(), QString()));
        respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
        teclea(ed, 0, Tfcmp_detalle::cPrecio, QStringLiteral("200"));
        respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdNo : mb::IdOk; };
        const QStringList esperado = bd->filas(QStringLiteral(
            "SELECT PRECIO_CONVERTIDO FROM CONVIERTE_PRECIO_UNIT(200, 1, CURRENT_DATE, 2, 'S')"));
        ASSERT_EQ(esperado.size(), 1);
        ed->vMonedas->setCurrentIndex(ed->vMonedas->findData(2));
        EXPECT_EQ(ed->mDetalle->money(0, Tfcmp_detalle::fImporte), *Currency::fromString(esperado[0]));
        EXPECT_NE(ed->mDetalle->money(0, Tfcmp_detalle::fImporte), *Currency::fromString(u"200"));
        EXPECT_EQ(ed->mDetalle->integer(0, Tfcmp_detalle::fMonedaID), 2);
        // another supplier by key: asked, No keeps everything
        mensajes.clear();
        ed->vProv->setText(clave);
        QTest::keyClick(ed->vProv, Qt::Key_Return);
        ASSERT_EQ(textos(), QStringList{QStringLiteral("Se perderá la captura. ¿Desea continuar?")});
        EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Cancelar"));
        EXPECT_EQ(ed->CveProv, ProvBajio);
        EXPECT_EQ(lineas(ed), 1);
        // Yes empties the lines and takes the new one
        respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
        ed->vProv->setText(clave);
        QTest::keyClick(ed->vProv, Qt::Key_Return);
        EXPECT_EQ(ed->CveProv, ProvTornillos);
        EXPECT_EQ(lineas(ed), 0);
        EXPECT_EQ(ed->vTotal->text(), QStringLiteral("Total: $.00"));
    }));
}

// A stored purchase in a currency other than its supplier's usual one keeps its own: the load shows
// the document's currency, not the one the supplier's record suggests, and edit mode, the grid and a
// save neither convert its prices nor store it in the supplier's currency.
TEST_F(EditorCompras, UnDocumentoGuardadoConservaSuMoneda) {
    const DocumentoCompra d = guardada(); // the Bajío supplier buys in pesos (1)
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET MONEDA_ID = 2 WHERE DOCTO_CM_ID = :id"), {{"id", qint64(d.id)}});
    const QString consulta = QStringLiteral(
        "SELECT D.MONEDA_ID, L.UNIDADES, L.PRECIO_UNITARIO FROM DOCTOS_CM D JOIN DOCTOS_CM_DET L "
        "ON L.DOCTO_CM_ID = D.DOCTO_CM_ID WHERE D.DOCTO_CM_ID = :id");
    ASSERT_EQ(bd->filas(consulta, {{"id", qint64(d.id)}}),
              (QStringList{QStringLiteral("2|2.00000|12.345000"), QStringLiteral("2|3.00000|24.690000")}));
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        EXPECT_EQ(ed->vMonedas->currentData().toInt(), 2);
        ed->bModificar->click();
        ASSERT_TRUE(ed->enEdicion());
        EXPECT_EQ(ed->vMonedas->currentData().toInt(), 2);
        ed->Grid->setFocus();
        prueba::asienta();
        teclea(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("5"));
        EXPECT_EQ(ed->mDetalle->money(0, Tfcmp_detalle::fImporte), Currency::fromRaw(123450));
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible()) << textos().join(QStringLiteral(" | ")).toStdString();
    }));
    EXPECT_EQ(bd->filas(consulta, {{"id", qint64(d.id)}}),
              (QStringList{QStringLiteral("2|5.00000|12.345000"), QStringLiteral("2|3.00000|24.690000")}));
}

// A stored document shows the time it was made, which the new document's running clock does not
// replace; a new one shows the clock again.
TEST_F(EditorCompras, HoraDeCreacionDeUnDocumentoGuardado) {
    const DocumentoCompra d = guardada();
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM SET FECHA_HORA_CREACION = TIMESTAMP '2025-05-02 10:15:00' "
                            "WHERE DOCTO_CM_ID = :id"),
             {{"id", qint64(d.id)}});
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        QTest::qWait(250); // the clock ticks every 100 ms
        EXPECT_EQ(ed->lHora->text(), ShortTime(QTime(10, 15)));
        respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
        const QString antes = ShortTime(QTime::currentTime());
        ed->bNuevo->click();
        prueba::asienta();
        QTest::qWait(250);
        EXPECT_TRUE(ed->lHora->text() == antes || ed->lHora->text() == ShortTime(QTime::currentTime()))
            << ed->lHora->text().toStdString();
    }));
}

// With KVO_CAPTURAS: the widget's own picture.
void captura(const QString& nombre, QWidget* w) {
    const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
    if (carpeta.isEmpty()) return;
    QTest::qWait(300);
    w->grab().save(carpeta + QLatin1Char('/') + nombre + QStringLiteral(".png"));
}

// The main flow as a new user goes through it: a new purchase with the supplier typed by key, two
// typed keys, one article through the picker, a quantity and a price changed, an extra discount,
// F11 with its print dialog, the list showing it; then reopened, edited and saved again.
TEST_F(EditorCompras, FlujoPrincipal) {
    const QList<Art> a = articulos(3);
    Periodo p;
    p.cPeriodo = periodo::UltimosMeses;
    p.cMeses = 3;
    ASSERT_TRUE(GuardaPeriodo(main->c, QStringLiteral("SYSDBA"), QStringLiteral("Compras"),
                              QStringLiteral("VisorCOMPRAS"), p));
    const QString clave = bd->filas(QStringLiteral("SELECT CLAVE_PROV FROM CLAVES_PROVEEDORES WHERE PROVEEDOR_ID = 832"))
                              .value(0);
    ASSERT_FALSE(clave.isEmpty());
    guardada();
    Tfcmp_maestro* l = lista();
    ASSERT_TRUE(l);
    l->aPendientes->trigger();
    l->aTodas->trigger();
    EXPECT_EQ(l->lbPeriodo->text(), QStringLiteral("Últimos 3 meses"));
    captura(QStringLiteral("compras-lista"), l);
    QString folio;
    ASSERT_TRUE(enEditor([l] { l->aNuevoCompra->trigger(); }, [&](Tfcmp_detalle* ed) {
        ed->vProv->setFocus();
        QTest::keyClicks(ed->vProv, clave);
        QTest::keyClick(ed->vProv, Qt::Key_Return);
        ASSERT_EQ(ed->CveProv, ProvTornillos);
        QTest::keyClicks(ed->vFactura, QStringLiteral("r9921"));
        EXPECT_EQ(ed->vFactura->text(), QStringLiteral("R9921"));
        teclea(ed, 0, Tfcmp_detalle::cClave, a[0].clave);
        const int r2 = ed->mDetalle->append();
        teclea(ed, r2, Tfcmp_detalle::cClave, a[1].clave);
        // the third through the picker
        ed->bArticulos->click();
        Tfcat_articulos_lista* picker = farts_trans.data();
        ASSERT_NE(picker, nullptr);
        if (picker->cargando() || picker->mArt->rowCount() == 0) {
            QSignalSpy spy(picker, &Tfcat_articulos_lista::cargado);
            ASSERT_TRUE(spy.wait(60000));
        }
        picker->SeleccionaBusqueda(articulos::Busqueda::Clave);
        picker->Busca->setText(a[2].clave);
        prueba::asienta();
        picker->Grid->setCurrentIndex(picker->Modelo->index(0, 1));
        picker->Agrega();
        picker->close();
        prueba::asienta();
        ASSERT_TRUE(ed->isVisible());
        EXPECT_EQ(lineas(ed), 3);
        teclea(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("6"));
        respuesta = [](const MensajeMostrado&) { return mb::IdYes; };
        teclea(ed, r2, Tfcmp_detalle::cPrecio, QStringLiteral("9.99"));
        respuesta = [](const MensajeMostrado& m) { return (m.flags & mb::YesNo) ? mb::IdNo : mb::IdOk; };
        ed->vDescuento->clear();
        QTest::keyClicks(ed->vDescuento, QStringLiteral("5"));
        EXPECT_EQ(ed->lbUnidades->text(), QStringLiteral("Unidades: 8"));
        captura(QStringLiteral("compras-editor"), ed);
        mensajes.clear();
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible()) << textos().join(QStringLiteral(" | ")).toStdString();
        folio = ed->vFolio->text();
    }));
    ASSERT_FALSE(folio.isEmpty());
    EXPECT_EQ(impresiones.size(), 1);
    EXPECT_EQ(fcmp_maestro->filaActual()->folio, FolioCorto(FolioCompleto(folio, 9)));
    const auto lineasGuardadas = [&] {
        return bd->filas(QStringLiteral("SELECT L.UNIDADES, L.PRECIO_UNITARIO FROM DOCTOS_CM D JOIN DOCTOS_CM_DET L ON "
                                        "L.DOCTO_CM_ID = D.DOCTO_CM_ID WHERE D.FOLIO = :f AND D.TIPO_DOCTO = 'C' "
                                        "ORDER BY L.POSICION"),
                         {{"f", FolioCompleto(folio, 9)}});
    };
    QStringList g = lineasGuardadas();
    ASSERT_EQ(g.size(), 3);
    EXPECT_TRUE(g[0].startsWith(QStringLiteral("6.00000|")));
    EXPECT_EQ(g[1].section(QLatin1Char('|'), 1), QStringLiteral("9.990000"));
    EXPECT_EQ(bd->filas(QStringLiteral("SELECT TIPO_DSCTO, DSCTO_PCTJE FROM DOCTOS_CM WHERE FOLIO = :f AND TIPO_DOCTO = 'C'"),
                        {{"f", FolioCompleto(folio, 9)}}),
              QStringList{QStringLiteral("P|5.000000")});
    // reopened, edited and saved again
    ASSERT_TRUE(enEditor([] { fcmp_maestro->bAbrir->click(); }, [&](Tfcmp_detalle* ed) {
        EXPECT_EQ(lineas(ed), 3);
        QTest::keyClick(ed->Grid, Qt::Key_M, Qt::ControlModifier);
        ASSERT_TRUE(ed->bModificar->isChecked());
        teclea(ed, 0, Tfcmp_detalle::cCantidad, QStringLiteral("7"));
        QTest::keyClick(ed->Grid, Qt::Key_F11);
        prueba::asienta();
        EXPECT_FALSE(ed->isVisible()) << textos().join(QStringLiteral(" | ")).toStdString();
    }));
    g = lineasGuardadas();
    ASSERT_EQ(g.size(), 3);
    EXPECT_TRUE(g[0].startsWith(QStringLiteral("7.00000|")));
}

} // namespace
