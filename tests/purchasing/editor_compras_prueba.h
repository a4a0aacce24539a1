#pragma once

// The purchase editor from the purchase list, with the movement list (module 131) and the article
// picker (module 9) also registered: stored purchases of the test's own, the editor run under a
// callback, the picker opened and loaded, and whether another connection can lock a folio.

#include "compras_ventanas_prueba.h"

#include "articles/cat_articulos_lista.h"
#include "base/folios.h"
#include "comun/tfimprimirreporte.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "inventory/tflistamovimientos.h"
#include "purchasing/cmp_detalle.h"
#include "purchasing/cmp_documentos.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace compras_prueba {

class EditorConSelector : public VentanasCompras {
protected:
    void SetUp() override {
        VentanasCompras::SetUp();
        ajustes::Guarda(*main->registro, ajustes::serie, QStringLiteral("FC"));
        ajustes::Guarda(*main->registro, ajustes::serieR, QStringLiteral("RE"));
        bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = 'N' WHERE NOMBRE IN ('INTEG_IN_CM', 'INTEG_CP_CM')"));
        registraSelectorArticulos();
        registraMovimientos();
        main->aplicaAccesos();
        // every print dialog is cancelled
        vigia.setInterval(30);
        QObject::connect(&vigia, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TfImprimirReporte1*>(w); d && d->isVisible()) {
                    ++dialogosImpresion;
                    d->reject();
                }
        });
        vigia.start();
    }
    void TearDown() override {
        vigia.stop();
        VentanasCompras::TearDown();
    }

    // Ids of n stocked, untracked, active articles.
    QList<int> articulos(int n) {
        QList<int> r;
        for (const QString& f : bd->filas(QStringLiteral(
                 "SELECT FIRST %1 A.ARTICULO_ID FROM ARTICULOS A WHERE A.ES_ALMACENABLE = 'S' AND A.ESTATUS = 'A' "
                 "AND COALESCE(A.SEGUIMIENTO, 'N') NOT IN ('L', 'S') AND EXISTS (SELECT 1 FROM CLAVES_ARTICULOS K "
                 "WHERE K.ARTICULO_ID = A.ARTICULO_ID AND K.ROL_CLAVE_ART_ID = 401) ORDER BY A.ARTICULO_ID")
                                                   .arg(n)))
            r << f.toInt();
        return r;
    }

    // A line of the article as the store reads it (key, name, unit, tax rate), in pesos; none when
    // the store does not know the article. Units and price are the test's.
    std::optional<LineaCompra> lineaDe(int art) {
        CmpDocumentos store(main->c, *main->registro);
        const std::optional<ArticuloCompra> a = store.Articulo(art);
        if (!a) return std::nullopt;
        LineaCompra l;
        l.articuloId = art;
        l.clave = a->clave;
        l.articulo = a->nombre;
        l.unidad = a->unidad;
        l.porcImpuesto = a->porcImpuesto;
        l.monedaId = 1;
        return l;
    }

    // A stored document of one line through the store.
    DocumentoCompra guardada(QChar tipo = QLatin1Char('C')) {
        DocumentoCompra d = documentoDePrueba(tipo);
        d.fecha = QDate::currentDate();
        d.folioProv = QStringLiteral("S%1").arg(++factura);
        d.estatus = QStringLiteral("N");
        const QStringList a = bd->valor(QStringLiteral(
                                           "SELECT K.CLAVE_ARTICULO, A.NOMBRE FROM ARTICULOS A JOIN CLAVES_ARTICULOS K ON "
                                           "K.ARTICULO_ID = A.ARTICULO_ID AND K.ROL_CLAVE_ART_ID = 401 WHERE "
                                           "A.ARTICULO_ID = :id"),
                                       {{"id", qint64(articulos(1).value(0))}})
                                  .split(QLatin1Char('|'));
        LineaCompra l;
        l.articuloId = articulos(1).value(0);
        l.clave = a.value(0);
        l.articulo = a.value(1);
        l.cantidad = fb::Decimal{300000, 5};
        l.unidad = QStringLiteral("Pieza");
        l.precio = Currency::fromRaw(123450);
        l.porcImpuesto = fb::Decimal{16000000, 6};
        l.monedaId = 1;
        d.AgregaLinea(l);
        guardaYConfirma(d);
        return d;
    }

    // Runs f on the purchase editor once the list shows it (`abrir` opens it); closes it unasked
    // when f left it running.
    bool enEditor(const std::function<void()>& abrir, const std::function<void(Tfcmp_detalle*)>& f) {
        bool hecho = false;
        QTimer sondeo;
        sondeo.setInterval(20);
        QObject::connect(&sondeo, &QTimer::timeout, [&] {
            Tfcmp_maestro* l = fcmp_maestro.data();
            QPointer<Tfcmp_detalle> ed = l ? l->editor() : nullptr;
            if (hecho || !ed || !ed->isVisible()) return;
            hecho = true;
            sondeo.stop();
            prueba::asienta();
            f(ed);
            if (ed && ed->enModal() && ed->salida() == TMForm::Salida::Ninguna) {
                ed->Guardado = true;
                ed->Termina(0);
            }
        });
        sondeo.start();
        abrir();
        return hecho;
    }
    bool abreFolio(const QString& folio, const std::function<void(Tfcmp_detalle*)>& f) {
        Tfcmp_maestro* l = fcmp_maestro ? fcmp_maestro.data() : lista();
        if (!l) return false;
        l->LlenarGrid();
        l->Busca->setText(folio);
        return enEditor([l] { l->bAbrir->click(); }, f);
    }
    bool abreNuevoDe(QChar tipo, const std::function<void(Tfcmp_detalle*)>& f) {
        Tfcmp_maestro* l = fcmp_maestro ? fcmp_maestro.data() : lista();
        if (!l) return false;
        return enEditor([l, tipo] { l->Nuevo(tipo); }, f);
    }
    bool abreNuevo(const std::function<void(Tfcmp_detalle*)>& f) { return abreNuevoDe(QLatin1Char('C'), f); }

    // A cell of the editor's grid typed and accepted, queued work let finish.
    static void teclea(Tfcmp_detalle* ed, int row, int col, const QString& texto) {
        ed->Modelo->setData(ed->Modelo->indexOfRow(row, col), texto, Qt::EditRole);
        prueba::asienta();
    }
    // The editor made the active window again, as a click on it makes it (after a dialog of its own
    // the offscreen platform leaves none active); false after the time is up.
    static bool activa(QWidget* ed) {
        ed->activateWindow();
        QApplication::setActiveWindow(ed);
        return prueba::esperaActiva(ed);
    }
    // Opens the cell with a double click on it, as a user does; its editor, or null when none opened.
    static QLineEdit* abreCelda(Tfcmp_detalle* ed, int row, int col) {
        const QModelIndex i = ed->Modelo->indexOfRow(row, col);
        if (!i.isValid()) return nullptr;
        ed->Grid->scrollTo(i);
        // a widget's double click comes after the press and release of its first click
        const QPoint p = ed->Grid->visualRect(i).center();
        QTest::mouseClick(ed->Grid->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(ed->Grid->viewport(), Qt::LeftButton, {}, p);
        prueba::asienta();
        return qobject_cast<QLineEdit*>(ed->Delegado->editorAbierto.data());
    }
    // Types the text into the cell as a user does: a double click, the keys over the value shown
    // (selected), Enter; queued work let finish.
    static void escribeEnCelda(Tfcmp_detalle* ed, int row, int col, const QString& texto) {
        QLineEdit* e = abreCelda(ed, row, col);
        ASSERT_TRUE(e) << "no cell editor at " << row << "," << col;
        QTest::keyClicks(e, texto);
        QTest::keyClick(e, Qt::Key_Return);
        prueba::asienta();
    }
    // The article's principal key, as a user types it.
    QString claveDe(int art) {
        return bd->valor(QStringLiteral("SELECT FIRST 1 CLAVE_ARTICULO FROM CLAVES_ARTICULOS WHERE ARTICULO_ID = :a AND "
                                        "ROL_CLAVE_ART_ID = 401"),
                         {{"a", qint64(art)}});
    }

    // Presses the editor's picker button and waits for the picker's load; the user then works in
    // the picker, the editor waiting hidden behind it.
    static Tfcat_articulos_lista* alSelector(QWidget* ed, QAbstractButton* boton) {
        boton->click();
        Tfcat_articulos_lista* w = farts_trans.data();
        if (!w) return nullptr;
        if (w->cargando() || w->mArt->rowCount() == 0) {
            QSignalSpy cargado(w, &Tfcat_articulos_lista::cargado);
            if (!cargado.wait(60000)) return nullptr;
        }
        ed->hide();
        prueba::asienta();
        return w;
    }

    qint64 lineasGuardadas(qint64 id) {
        return bd->entero(QStringLiteral("SELECT COUNT(*) FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id"), {{"id", id}});
    }

    QTimer vigia;
    int dialogosImpresion = 0; // print dialogs seen (and cancelled)
    int factura = 900;
};

} // namespace compras_prueba
