// The purchase editor: its construction, first show and key wiring. Its header, lines and document
// flow are in cmp_detalle_encabezado, _lineas and _flujo; its widgets in _vista.

#include "cmp_detalle.h"

#include "base/accesos.h"
#include "base/comun.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/permisos.h"
#include "base/registro.h"
#include "comun/mensajes.h"
#include "fb/error.h"
#include "fb/statement.h"
#include "memtable/table.h"

#include <QAction>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

// Builds the purchase editor, fills it on first show and routes its keys and focus changes.
// PreparaNuevo or PreparaFila has to run before the first show, because primeraVez branches on the
// kind and the new/stored flag they set. From there a new document goes to Nuevo and a stored one
// to CargaFolioMicrosip. While the window is open, eventFilter passes a key through the shared
// keyboard flow, then the supplier field, then the window's shortcuts, and last the base class.
const QString Tfcmp_detalle::TextoBloqueo =
    QStringLiteral("Otro usuario está modificando el documento, inténtelo más tarde");

Tfcmp_detalle::Tfcmp_detalle(ListaDocumentosCompra* lista, Conexiones& c, AlmacenRegistro& registro, QWidget* parent)
    : EditorDocumento(parent ? parent : lista ? lista->ventanaLista() : nullptr), m_lista(lista), m_c(c), m_registro(registro),
      m_docs(std::make_unique<CmpDocumentos>(c, registro)), m_tr(c.fbDatabase) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Compras"));
    setObjectName(QStringLiteral("fcmp_detalle"));
    Tag = -1;
    // The store works in the editor's own transaction, so the row lock and the save that relies on
    // it share one transaction.
    m_docs->usaTransaccion(&m_tr);
    Acceso = Accesos[modulo::Compras];
    // The widget pointers start null, so the widgets have to be built before the clock code below
    // uses lHora.
    construye();
    construyeLigas();
    m_reloj = new QTimer(this);
    m_reloj->setInterval(100);
    connect(m_reloj, &QTimer::timeout, this, [this] { lHora->setText(ShortTime(QTime::currentTime())); });
    lHora->setText(ShortTime(QTime::currentTime()));
}

// The lock is released in the destructor's body, while m_docs and m_tr still exist; members are
// destroyed only afterwards.
Tfcmp_detalle::~Tfcmp_detalle() { sueltaBloqueo(); }

// Letters other than O and R, not just C, read as "Compra".
QString Tfcmp_detalle::nombreTipo() const {
    return TipoDcto == QLatin1Char('O')   ? QStringLiteral("Orden de compra")
           : TipoDcto == QLatin1Char('R') ? QStringLiteral("Recepción de mercancía")
                                          : QStringLiteral("Compra");
}

// Sets state only; the empty document itself is made by Nuevo in primeraVez.
void Tfcmp_detalle::PreparaNuevo(QChar tipo) {
    TipoDcto = tipo;
    Nvo = true;
    Tag = -1;
}

// The folio has to be in vFolio before the first show, since the load goes by the folio shown and
// TipoDcto.
void Tfcmp_detalle::PreparaFila(const FilaCompra& f) {
    TipoDcto = f.letraTipo;
    Nvo = false;
    FolioX = f.id;
    estatus = QString(f.letraEstatus);
    vFolio->setText(f.folio);
}

void Tfcmp_detalle::primeraVez() {
    try {
        m_monedas.clear();
        fb::Statement s(m_c.fbDatabase, &m_c.fbViewTrans);
        s.setAutoStart(true);
        s.setTrimChar(true);
        s.setSql(QStringLiteral("SELECT MONEDA_ID, NOMBRE, ES_PREDET FROM MONEDAS ORDER BY MONEDA_ID"));
        s.exec();
        int predet = -1;
        vMonedas->clear();
        // The blank entry carries id -1, the same value predet keeps when no currency is marked
        // "S". If several are marked, the one with the highest id wins.
        vMonedas->addItem(QString(), -1);
        while (s.next()) {
            vMonedas->addItem(s.field(1).asString(), s.field(0).asInt());
            if (s.field(2).asString() == QLatin1String("S")) predet = s.field(0).asInt();
        }
        s.close();
        ponMoneda(predet);
    } catch (const fb::Error& e) {
        // A failed read is reported and opening goes on with the settings.
        MsgBox(QStringLiteral("Error al cargar tabla monedas: \r") + e.text(), TituloAviso, mb::IconInformation);
    }
    try {
        // An exception in this block skips the settings after it, which keep their earlier values.
        const QString alm = ajustes::Lee(m_registro, ajustes::almacen).trimmed();
        if (alm.isEmpty()) {
            MensajePlano(CmpDocumentos::MsgSinAlmacen);
            CveAlmacen = 0;
        } else {
            CveAlmacen = alm.toInt();
        }
        LigarProveedor = ajustes::LeeSiNo(m_registro, ajustes::ligar_proveedor);
        m_editarCosto = ajustes::LeeSiNo(m_registro, ajustes::editar_costo);
        m_editarDescuento = ajustes::LeeSiNo(m_registro, ajustes::editar_descuento);
        m_fechaEditable = ajustes::LeeSiNo(m_registro, ajustes::fecha_editable);
        CargaConfig();
    } catch (const std::exception& e) {
        MuestraFallo(e, QStringLiteral("Error"));
    }
    const bool cfd = TipoDcto == QLatin1Char('C');
    Tabs->setTabVisible(2, cfd);
    if (Nvo) {
        Nuevo(true);
    } else {
        // A stored document opens in view mode; editing starts only through bModificar.
        SetButtons(false);
        bModificar->setChecked(false);
        CargaFolioMicrosip();
    }
    // Runs after the document is in place and before the focus choice below, which depends on the
    // SerieMan it sets.
    SetFolioAut();
    // The received column needs both conditions: kind O with status "P" shows it, kind R with "P"
    // does not.
    Grid->setColumnHidden(cRecibidas, !(TipoDcto == QLatin1Char('O') && estatus == QLatin1String("P")));
    Guardando = false;
    bCredApl = false;
    // a folio typed by hand comes first
    if (!SerieMan && vFactura->isVisible() && vFactura->isEnabled()) vFactura->setFocus();
}

bool Tfcmp_detalle::eventFilter(QObject* o, QEvent* e) {
    if ((o == vFolio || o == vFactura) && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        // a message box or a menu taking the focus is no leaving of the field
        const Qt::FocusReason r = static_cast<QFocusEvent*>(e)->reason();
        if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason && isVisible()) {
            if (e->type() == QEvent::FocusIn && o == vFactura) {
                // the focus sent back by the check on leaving asks nothing
                if (m_facturaDevuelta)
                    m_facturaDevuelta = false;
                else
                    QTimer::singleShot(0, this, [this] {
                        // The check waits for the event loop so the focus change is complete, then
                        // runs only if the field still has the focus.
                        if (focusWidget() == vFactura) revisaFacturaAlEntrar();
                    });
            } else if (e->type() == QEvent::FocusOut && o == vFolio) {
                QTimer::singleShot(0, this, [this] { revisaFolioAlSalir(); });
            } else if (e->type() == QEvent::FocusOut && o == vFactura) {
                QTimer::singleShot(0, this, [this] {
                    // a number out of pattern keeps the field, silently
                    if (isVisible() && !vFactura->isReadOnly() && !vFactura->text().trimmed().isEmpty() &&
                        !ValidaFactura() && focusWidget() != vFactura) {
                        // The flag is set before setFocus because the resulting FocusIn consumes
                        // it; the other way round, the entry check would run again.
                        m_facturaDevuelta = true;
                        vFactura->setFocus();
                    }
                });
            }
        }
    }
    // A key handled here never reaches the supplier field's handling or the shortcuts below.
    if (teclado(o, e)) return true;
    if (e->type() == QEvent::KeyPress && o == vProv) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_F4) {
            EligeProveedor();
            return true;
        }
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !vProv->isReadOnly()) {
            const QString t = vProv->text().trimmed();
            if (t.isEmpty()) {
                EligeProveedor();
                return true;
            }
            // Text over 20 characters is not looked up: 20 are searched, 21 move the focus to
            // vObs.
            if (t.size() > 20) {
                vObs->setFocus();
            } else if (!t.isEmpty()) {
                // Asks only when a supplier is set, lines hold articles and the text differs from
                // the current name. No is the default and restores the name; Yes leaves one empty
                // line and a fresh total before the lookup.
                if (CveProv > 0 && lineasConArticulo() > 0 && t != NombreProv) {
                    if (MsgBox(QStringLiteral("Se perderá la captura. ¿Desea continuar?"), QStringLiteral("Cancelar"),
                               mb::YesNo | mb::IconQuestion | mb::DefButton2) != mb::IdYes) {
                        vProv->setText(NombreProv);
                        return true;
                    }
                    vaciaLineas();
                    mDetalle->append();
                    CalculaTotal();
                }
                // Enter on the unchanged name searches nothing, yet the key is still consumed.
                if (t != NombreProv) BuscaProveedor(t, false);
            }
            return true;
        }
    }
    if (e->type() == QEvent::KeyPress && isVisible()) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool ctrl = k->modifiers() & Qt::ControlModifier;
        // The shortcuts follow their buttons: with the button disabled, the key goes on to the
        // base class.
        if (k->key() == Qt::Key_F11 && bGuardarCerrar->isEnabled()) {
            GuardarCerrar();
            return true;
        }
        if (k->key() == Qt::Key_F12 && bGuardarNuevo->isEnabled()) {
            GuardarNuevo();
            return true;
        }
        // F4 in the supplier field was consumed above, so here it opens the article list only from
        // the grid.
        if (k->key() == Qt::Key_F4 && (o == Grid || o == Grid->viewport()) && bArticulos->isEnabled()) {
            ListaArticulos();
            return true;
        }
        // Ctrl+M only enters edit mode; with the button already checked it does not toggle back,
        // so it cannot drop an edit. Using click() runs whatever is connected to the button.
        if (ctrl && k->key() == Qt::Key_M && bModificar->isEnabled() && !bModificar->isChecked()) {
            bModificar->click();
            return true;
        }
        if (ctrl && (k->key() == Qt::Key_Delete || k->key() == Qt::Key_B) && (o == Grid || o == Grid->viewport()) &&
            enEdicion()) {
            BorraLinea();
            return true;
        }
        // Unlike deleting a line, the note is reachable outside edit mode too.
        if (ctrl && k->key() == Qt::Key_N && (o == Grid || o == Grid->viewport())) {
            NotaLinea();
            return true;
        }
        // Alt must be the only modifier, whereas the Ctrl shortcuts above also accept additional
        // ones such as Shift.
        if (k->modifiers() == (Qt::AltModifier) && k->key() == Qt::Key_F5) {
            aCapRap->toggle();
            return true;
        }
    }
    return EditorDocumento::eventFilter(o, e);
}
