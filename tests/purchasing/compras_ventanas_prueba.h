#pragma once

// The purchase list (module 129) in a main window signed in as SYSDBA on a copy of FERREALAMO with
// the own schema and a warehouse for purchases; every message recorded and answered; documents of
// the test's own added with a supplier, warehouse, status and date of its choice.

#include "support/app_prueba.h"
#include "support/main_prueba.h"
#include "support/sql_prueba.h"

#include "base/configuracion.h"
#include "base/global.h"
#include "base/folios.h"
#include "base/permisos.h"
#include "comun/mensajes.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "memtable/table.h"
#include "memtable/tablemodel.h"
#include "purchasing/cmp_documentos.h"
#include "purchasing/cmp_maestro.h"
#include "shell/tfmain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

static inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace compras_prueba {

const QString Ferre = QStringLiteral("FERREALAMO");
constexpr int AlmGeneral = 161;
constexpr int AlmMostrador = 163;
constexpr int ProvBajio = 831;   // "Distribuidora Ferretera del Bajío, ..."
constexpr int ProvTornillos = 832; // "Tornillos y Sujetadores Monterrey, S.A."

struct Docto {
    QString tipo = QStringLiteral("C");
    QString folio;
    QDate fecha = QDate::currentDate();
    int proveedor = ProvBajio;
    int almacen = AlmGeneral;
    QString estatus = QStringLiteral("N");
    QString cfd = QStringLiteral("N");
    QTime hora = QTime(9, 30);
};

// The text of a PDF file in its physical layout, runs of blanks made one.
inline QString textoPdf(const QString& archivo) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                          archivo, QStringLiteral("-")});
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << "pdftotext is missing (Debian package poppler-utils)";
        return {};
    }
    p.waitForFinished(60000);
    QString t = QString::fromUtf8(p.readAllStandardOutput());
    t.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
    return t;
}

class VentanasCompras : public ::testing::Test {
protected:
    // Whether another connection can lock the folio's rows now.
    bool otroPuedeBloquear(const QString& folio) {
        testenv::Sql otro(erp.empresa(Ferre));
        fb::Transaction tr(otro.db);
        fb::Statement s(otro.db, &tr);
        s.setSql(QStringLiteral("SELECT DOCTO_CM_ID FROM DOCTOS_CM WHERE FOLIO = :f FOR UPDATE WITH LOCK"));
        s.setParam(QStringLiteral("f"), FolioCompleto(folio, 9));
        try {
            s.exec();
            while (s.next()) {
            }
            s.close();
            tr.rollback();
            return true;
        } catch (const fb::Error&) {
            return false;
        }
    }
    void SetUp() override {
        main_prueba::preparaEntorno(config, QStringLiteral("ComprasPrueba"));
        setManejadorMensajes([this](const MensajeMostrado& m) {
            mensajes << m;
            return respuesta(m);
        });
        ASSERT_NO_FATAL_FAILURE(main_prueba::abreMain(main, erp, Ferre));
        main->Usuario = QStringLiteral("SYSDBA");
        ajustes::Guarda(*main->registro, ajustes::almacen, QString::number(AlmGeneral));
        // the tests type prices and discounts
        ajustes::Guarda(*main->registro, ajustes::editar_costo, QStringLiteral("Si"));
        ajustes::Guarda(*main->registro, ajustes::editar_descuento, QStringLiteral("Si"));
        registraCompras();
        main->aplicaAccesos();
        main->resize(1300, 800);
        main->show();
        bd = std::make_unique<testenv::Sql>(erp.empresa(Ferre));
    }
    void TearDown() override {
        if (fcmp_maestro) fcmp_maestro->close();
        QCoreApplication::processEvents();
        main.reset();
        bd.reset();
        setManejadorMensajes({});
    }

    // A new main window and sign-in (the settings store's cache starts empty).
    void reabreMain() {
        ASSERT_NO_FATAL_FAILURE(main_prueba::abreMain(main, erp, Ferre));
        main->Usuario = QStringLiteral("SYSDBA");
        main->aplicaAccesos();
        main->resize(1300, 800);
        main->show();
    }

    Tfcmp_maestro* lista() {
        main->Navega(Tfcmp_maestro::Modulo);
        QCoreApplication::processEvents();
        return fcmp_maestro.data();
    }
    // Closes the list and opens it again: it reads its stored filters and sort anew.
    Tfcmp_maestro* reabre() {
        if (Tfcmp_maestro* w = fcmp_maestro.data()) {
            w->close();
            QTest::qWait(80);
        }
        return lista();
    }

    int agrega(const Docto& d) {
        return int(bd->exec(
            QStringLiteral("INSERT INTO DOCTOS_CM (DOCTO_CM_ID, TIPO_DOCTO, FOLIO, FECHA, PROVEEDOR_ID, ALMACEN_ID, "
                           "MONEDA_ID, ESTATUS, TIENE_CFD, FECHA_HORA_ULT_MODIF) VALUES (-1, :t, :f, :fe, :p, :a, 1, "
                           ":e, :c, :u) RETURNING DOCTO_CM_ID"),
            {{"t", d.tipo},
             {"f", d.folio},
             {"fe", d.fecha},
             {"p", qint64(d.proveedor)},
             {"a", d.almacen > 0 ? fb::ParamValue(qint64(d.almacen)) : fb::ParamValue(std::monostate{})},
             {"e", d.estatus},
             {"c", d.cfd},
             {"u", QDateTime(d.fecha, d.hora)}}));
    }

    // Saves the document through the store and commits, as the editor does; whether it was stored
    // (a refusal is a failure, with the store's text).
    bool guardaYConfirma(DocumentoCompra& d) {
        CmpDocumentos store(main->c, *main->registro);
        const ResultadoCompra r = store.GuardarCompra(d);
        EXPECT_TRUE(r.ok) << r.texto.toStdString();
        main->c.TCommit();
        return r.ok;
    }

    // The short folios the list shows, in its order.
    static QStringList folios(Tfcmp_maestro* l) {
        QStringList r;
        for (int i = 0; i < l->Modelo->rowCount(); ++i)
            r << l->Modelo->index(i, 0).data().toString();
        return r;
    }
    // Column c of the row showing folio f.
    static QString celda(Tfcmp_maestro* l, const QString& f, int c) {
        for (int i = 0; i < l->Modelo->rowCount(); ++i)
            if (l->Modelo->index(i, 0).data().toString() == f) return l->Modelo->index(i, c).data().toString();
        return QStringLiteral("<sin renglón>");
    }
    QStringList textos() const {
        QStringList t;
        for (const MensajeMostrado& m : mensajes)
            t << m.texto;
        return t;
    }

    testenv::ErpCopy erp;
    testenv::TempDir config;
    std::unique_ptr<TfMain> main;
    std::unique_ptr<testenv::Sql> bd;
    QList<MensajeMostrado> mensajes;
    std::function<int(const MensajeMostrado&)> respuesta = [](const MensajeMostrado& m) {
        return (m.flags & mb::YesNo) ? mb::IdNo : mb::IdOk;
    };
};

// A document of the kind from the Bajío supplier, in pesos, for the general warehouse; no lines.
inline DocumentoCompra documentoDePrueba(QChar tipo) {
    DocumentoCompra d;
    d.tipo = tipo;
    d.proveedorId = ProvBajio;
    d.plazoProv = 802;
    d.almacenId = AlmGeneral;
    d.monedaId = 1;
    return d;
}

// Runs `paso` on the modal dialog of that kind once it is up.
template <class D> void alAbrir(std::function<void(D*)> paso) {
    QTimer::singleShot(0, [paso] {
        for (int i = 0; i < 300; ++i) {
            if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
                prueba::asienta();
                paso(d);
                return;
            }
            prueba::asienta(10);
        }
        ADD_FAILURE() << D::staticMetaObject.className() << " did not open";
    });
}

// Types the path into the file dialog's name field and accepts it; a dialog left open is a
// failure, and is closed. False when the dialog has no name field.
inline bool aceptaArchivo(QFileDialog* d, const QString& ruta) {
    auto* nombre = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    EXPECT_TRUE(nombre);
    if (!nombre) return false;
    nombre->setText(ruta);
    static_cast<QDialog*>(d)->accept();
    if (d->isVisible()) {
        ADD_FAILURE() << "the file dialog took no file";
        d->reject();
    }
    return true;
}

} // namespace compras_prueba
