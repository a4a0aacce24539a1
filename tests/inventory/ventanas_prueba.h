#pragma once

// The count windows in a main window signed in as SYSDBA on a copy of FERREALAMO with the own
// schema: module 132 (the count list) and module 9 (the picker) registered, every message
// recorded and answered, the print dialog watched and closed.

#include "conteo_prueba.h"
#include "support/app_prueba.h"
#include "support/main_prueba.h"

#include "articles/cat_articulos_lista.h"
#include "base/entorno.h"
#include "base/permisos.h"
#include "comun/mensajes.h"
#include "comun/tfimprimirreporte.h"
#include "inventory/tfinv_mov.h"
#include "inventory/tflistainventarios.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"
#include "shell/tfmain.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

static inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace ventanas_prueba {

class VentanasConteo : public ::testing::Test {
protected:
    void SetUp() override {
        main_prueba::preparaEntorno(config, QStringLiteral("ConteosPrueba"));
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes << m;
            return respuesta ? respuesta(m) : mb::IdYes;
        });
        ASSERT_NO_FATAL_FAILURE(main_prueba::abreMain(main, erp, empresa()));
        ruta = erp.empresa(empresa());
        main->Usuario = GlobalClavePers;
        main->FolioAutomatico = true;
        ajustes::Guarda(*main->registro, ajustes::FolioInventario, QStringLiteral("INV000001"));
        ajustes::Guarda(*main->registro, ajustes::PrecioArticulosColectora, QStringLiteral("11"));
        registraSelectorArticulos();
        registraInventarios();
        sql = std::make_unique<conteo_prueba::Sql>(ruta);
        main->resize(1300, 800);
        main->show();
        // the print dialog never blocks: each one is recorded and closed
        vigia.setInterval(30);
        QObject::connect(&vigia, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TfImprimirReporte1*>(w); d && d->isVisible()) {
                    impresiones << d->ID;
                    d->reject();
                }
        });
        vigia.start();
    }
    void TearDown() override {
        vigia.stop();
        if (fListaInventarios) {
            fListaInventarios->setAttribute(Qt::WA_DeleteOnClose, true);
            fListaInventarios->close();
        }
        QCoreApplication::processEvents();
        sql.reset();
        main.reset();
        setManejadorMensajes({});
    }

    // The company the main window signs in to.
    virtual QString empresa() const { return conteo_prueba::Ferre; }

    // Module 132 as the ribbon opens it.
    TfListaInventarios* abreLista() {
        main->Navega(132);
        QCoreApplication::processEvents();
        return fListaInventarios.data();
    }
    void cierraLista() {
        if (fListaInventarios) fListaInventarios->close();
        QCoreApplication::processEvents();
    }

    // Runs `accion` once the list's editor runs modally (opened by `abre`), then closes it if
    // the action left it open. Answers whether an editor ran.
    bool conEditor(const std::function<void()>& abre, const std::function<void(Tfinv_mov*)>& accion) {
        bool corrio = false;
        QTimer::singleShot(0, [&] {
            TfListaInventarios* l = fListaInventarios.data();
            Tfinv_mov* ed = l ? l->editor() : nullptr;
            if (!ed) return;
            corrio = true;
            prueba::esperaActiva(ed, 2000);
            QCoreApplication::processEvents();
            // a stored count's grid takes the focus a moment after its load (a cancelled count's
            // grid is disabled, an empty one takes none): keys typed before that would land
            // wherever the focus goes then
            if (!ed->Nuevo && !ed->Combinado)
                prueba::asientaHasta(
                    [ed] {
                        return ed->Grid->hasFocus() || !ed->Grid->isEnabled() || ed->Modelo->rowCount() == 0;
                    },
                    2000);
            accion(ed);
            if (fListaInventarios && fListaInventarios->editor() == ed && ed->enModal()) {
                ed->Guardado = true;
                ed->Termina(0);
            }
        });
        abre();
        return corrio;
    }

    QStringList textos() const {
        QStringList t;
        for (const MensajeMostrado& m : mensajes)
            t << m.texto;
        return t;
    }

    // The view position of the count in the list; -1 when not shown.
    static int posicion(TfListaInventarios* l, qint64 id) {
        const int row = l->mInventarios->find(TfListaInventarios::fID, id);
        return row < 0 ? -1 : l->mInventarios->visiblePos(row);
    }
    static QList<qint64> ids(TfListaInventarios* l) {
        QList<qint64> r;
        for (int p = 0; p < l->mInventarios->visibleCount(); ++p)
            r << l->mInventarios->int64(l->mInventarios->visibleRow(p), TfListaInventarios::fID);
        std::sort(r.begin(), r.end());
        return r;
    }
    // Ticks a count's check box as a click does.
    static void marca(TfListaInventarios* l, qint64 id) {
        const int row = l->mInventarios->find(TfListaInventarios::fID, id);
        l->Modelo->setData(l->Modelo->indexOfRow(row, 0), Qt::Checked, Qt::CheckStateRole);
    }

    // "clave|cantidad" of a count's stored lines, in storage order, quantities to `digitos`
    // significant digits.
    QStringList guardadas(qint64 id, int digitos = 6) {
        QStringList r;
        for (const QString& f : sql->filas(QStringLiteral("select articulo_clave, cantidad from "
                                                          "kvo_inventario_fisico_det where kvo_in_id = :i "
                                                          "order by kvo_ind_id"),
                                           {{"i", id}}))
            r << f.section(u'|', 0, 0) + QLatin1Char('|') +
                     QString::number(f.section(u'|', 1).toDouble(), 'g', digitos);
        return r;
    }
    qint64 ultimoConteo() {
        return sql->entero(QStringLiteral("select max(kvo_in_id) from kvo_inventario_fisico"));
    }
    // Runs `accion`; `f` gets the first dialog of type T that shows meanwhile, which is then
    // rejected if `f` left it open. Answers whether one showed.
    template <class T>
    static bool conDialogo(const std::function<void()>& accion, const std::function<void(T*)>& f) {
        bool visto = false;
        QTimer sondeo;
        sondeo.setInterval(20);
        QObject::connect(&sondeo, &QTimer::timeout, [&] {
            if (visto) return;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) {
                    visto = true;
                    f(d);
                    if (d->isVisible()) d->reject();
                    return;
                }
        });
        sondeo.start();
        accion();
        sondeo.stop();
        return visto;
    }

    testenv::TempDir config;
    testenv::ErpCopy erp;
    QString ruta;
    std::unique_ptr<TfMain> main;
    std::unique_ptr<conteo_prueba::Sql> sql;
    QList<MensajeMostrado> mensajes;
    std::function<int(const MensajeMostrado&)> respuesta;
    QTimer vigia;
    QList<qint64> impresiones;
};

// The count editor at the keyboard: keys typed into whatever has the focus (the grid when the
// focus is outside the editor), scans, and the editor's lines.
class ConteoAMano : public VentanasConteo {
protected:
    static void espera() { prueba::asienta(); }
    static QWidget* foco(Tfinv_mov* ed) {
        QWidget* w = QApplication::focusWidget();
        return w && (w == ed || ed->isAncestorOf(w)) ? w : ed->Grid;
    }
    // Types as a keyboard or a scanner does, into whatever has the focus.
    static void escribe(Tfinv_mov* ed, const QString& texto) {
        for (const QChar ch : texto) {
            const QChar mayus = ch.toUpper();
            const int key = mayus.unicode() < 128 ? int(mayus.unicode()) : int(Qt::Key_unknown);
            prueba::tecla(foco(ed), key, QString(ch), ch.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
        }
    }
    static void tecla(Tfinv_mov* ed, int key, Qt::KeyboardModifiers mod = Qt::NoModifier) {
        prueba::tecla(foco(ed), key, QString(), mod);
        espera();
    }
    // A scan: the key and Enter, then Enter on the quantity it lands on.
    static void escanea(Tfinv_mov* ed, const QString& clave) {
        escribe(ed, clave);
        tecla(ed, Qt::Key_Return);
        tecla(ed, Qt::Key_Return);
    }
    // The editor's last line without an article (the one to capture on); -1 when none.
    static int lineaVacia(Tfinv_mov* ed) {
        int vacia = -1;
        for (int r = 0; r < ed->mDetalle->rowCount(); ++r)
            if (ed->mDetalle->isNull(r, Tfinv_mov::fID_Articulo)) vacia = r;
        return vacia;
    }
    static int fila(Tfinv_mov* ed, const QString& clave) {
        for (int r = 0; r < ed->mDetalle->rowCount(); ++r)
            if (ed->mDetalle->text(r, Tfinv_mov::fClave) == clave) return r;
        return -1;
    }
    // "clave=cantidad" of every line with an article, in capture order.
    static QStringList lineas(Tfinv_mov* ed) {
        QStringList l;
        for (const LineaConteo& x : ed->conteoActual().lineas)
            l << x.clave + QLatin1Char('=') + QString::number(x.cantidad);
        return l;
    }
};

} // namespace ventanas_prueba
