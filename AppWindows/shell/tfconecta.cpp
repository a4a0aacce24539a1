/*
 * Runs the login: it fills the dialog from the stored connections and the last user, opens the
 * databases with the typed credentials and stores the choice for next time. FormShow loads
 * everything, from ProgramData.xml when the common file exists and from the registry otherwise,
 * and GuardaUsuario writes back to the same kind of store. bOkClick drives the attempt in a fixed
 * order: configuration database, company, remembering, metadata database, schema check. TfEmpresas
 * is the nested dialog that ConectaConfig opens when the company is not a foregone choice. A
 * failed step returns to the open dialog, so each attempt has to reset what the previous one left
 * behind.
 */
#include "tfconecta.h"

#include "base/comun.h"
#include "base/conexiones.h"
#include "base/entorno.h"
#include "comun/mensajes.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString MsgActualizarSysdba =
    QStringLiteral("Es necesario actualizar la base de datos, para hacerlo debe entrar con el usuario SYSDBA");

bool esEnter(QEvent* e) {
    if (e->type() != QEvent::KeyPress)
        return false;
    const int k = static_cast<QKeyEvent*>(e)->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter;
}

// The hourglass while the databases are reached; a message box resets it on its own.
class CursorEspera {
public:
    CursorEspera() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CursorEspera() { quita(); }
    static void quita() {
        // Override cursors are stacked, and one restore would only uncover the cursor below. The
        // loop empties the stack and does nothing when it is already empty, so the destructor may
        // run after something else has reset the cursor.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
    static void pon() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
};

void fondoBlanco(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The dialog's picture: the ERP's databases and the key that opens them.
QPixmap dibujo() {
    const qreal escala = qApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it holds
    // 192 x 224 pixels, while the coordinates below still span 96 x 112.
    QPixmap px(QSize(96, 112) * escala);
    px.setDevicePixelRatio(escala);
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF cuerpo(8, 14, 64, 74);
    const qreal tapa = 18;
    QLinearGradient g(cuerpo.topLeft(), cuerpo.topRight());
    g.setColorAt(0, QColor(0x1f, 0x5f, 0xa8));
    g.setColorAt(0.45, QColor(0x6f, 0xa8, 0xe8));
    g.setColorAt(1, QColor(0x17, 0x4a, 0x86));
    QPainterPath cil;
    cil.moveTo(cuerpo.left(), cuerpo.top() + tapa / 2);
    cil.lineTo(cuerpo.left(), cuerpo.bottom() - tapa / 2);
    // Angles are in degrees and grow counterclockwise: from the left edge (180) the arc sweeps
    // through the bottom to the right edge. The second arc runs from 0 by -180, back to the left
    // along the front of the lid.
    cil.arcTo(QRectF(cuerpo.left(), cuerpo.bottom() - tapa, cuerpo.width(), tapa), 180, 180);
    cil.lineTo(cuerpo.right(), cuerpo.top() + tapa / 2);
    cil.arcTo(QRectF(cuerpo.left(), cuerpo.top(), cuerpo.width(), tapa), 0, -180);
    p.setPen(QPen(QColor(0x12, 0x3c, 0x6e), 1.2));
    p.setBrush(g);
    p.drawPath(cil);
    // the rings between the stacked discs
    p.setBrush(Qt::NoBrush);
    // The rings lie at y = 40 and y = 62. Unlike arcTo, drawArc counts in sixteenths of a degree,
    // hence the factor 16.
    for (qreal y : {cuerpo.top() + 26, cuerpo.top() + 48})
        p.drawArc(QRectF(cuerpo.left(), y - tapa / 2, cuerpo.width(), tapa), 180 * 16, 180 * 16);
    p.setBrush(QColor(0xa9, 0xcd, 0xf5));
    p.drawEllipse(QRectF(cuerpo.left(), cuerpo.top(), cuerpo.width(), tapa));

    // the key
    p.setPen(QPen(QColor(0x7a, 0x55, 0x08), 1.4));
    p.setBrush(QColor(0xf2, 0xb8, 0x2e));
    const QPointF ojo(62, 84);
    QPainterPath llave;
    llave.addEllipse(ojo, 13, 13);
    llave.addRect(QRectF(ojo.x() + 10, ojo.y() - 3.5, 20, 7));
    llave.addRect(QRectF(ojo.x() + 22, ojo.y() + 3, 4, 6));
    llave.addRect(QRectF(ojo.x() + 15, ojo.y() + 3, 4, 5));
    // The shaft starts at x = 72, inside the bow, which reaches x = 75. Merging the shapes first
    // keeps the pen from drawing outlines where they overlap.
    p.drawPath(llave.simplified());
    p.setBrush(Qt::white);
    p.drawEllipse(ojo + QPointF(-4, 0), 4, 4);
    return px;
}

} // namespace

// ---- TfEmpresas ----------------------------------------------------------------------------------

TfEmpresas::TfEmpresas(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Seleccione una empresa"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    Label1 = new QLabel(QStringLiteral("&Seleccione la empresa con la que desea trabajar:"), this);
    vEmpresas = new QListWidget(this);
    vEmpresas->setObjectName(QStringLiteral("vEmpresas"));
    vEmpresas->setSelectionMode(QAbstractItemView::SingleSelection);
    vEmpresas->setMinimumSize(300, 180);
    Label1->setBuddy(vEmpresas);
    bOk = new QPushButton(QStringLiteral("&Aceptar"), this);
    bCancel = new QPushButton(QStringLiteral("&Cancelar"), this);

    auto* botones = new QHBoxLayout;
    botones->addStretch();
    botones->addWidget(bOk);
    botones->addWidget(bCancel);
    auto* l = new QVBoxLayout(this);
    l->addWidget(Label1);
    l->addWidget(vEmpresas);
    l->addLayout(botones);

    vEmpresas->installEventFilter(this);
    connect(bOk, &QPushButton::clicked, this, &TfEmpresas::bOkClick);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double click goes through the button, so it obeys the same enabled state and ends in
    // bOkClick.
    connect(vEmpresas, &QListWidget::itemDoubleClicked, this, [this] {
        if (bOk->isEnabled())
            bOk->click();
    });
}

void TfEmpresas::setEmpresas(const QStringList& nombres) {
    QStringList orden = nombres;
    // Sorting ignores case, so "alfa" comes before "Beta" instead of after all the capitals.
    std::sort(orden.begin(), orden.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    vEmpresas->clear();
    vEmpresas->addItems(orden);
}

int TfEmpresas::cuenta() const { return vEmpresas->count(); }

void TfEmpresas::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TfEmpresas::FormShow() {
    vEmpresas->setFocus();
    // With no companies the dialog can only be cancelled.
    bOk->setEnabled(vEmpresas->count() > 0);
    // The remembered company is selected if it is still in the list; otherwise an existing
    // selection stays, or the first row is taken, so that bOkClick finds a current item.
    const QList<QListWidgetItem*> igual = vEmpresas->findItems(Empresa, Qt::MatchExactly);
    if (!Empresa.isEmpty() && !igual.isEmpty())
        vEmpresas->setCurrentItem(igual.first());
    else if (!vEmpresas->currentItem() && vEmpresas->count() > 0)
        vEmpresas->setCurrentRow(0);
}

bool TfEmpresas::eventFilter(QObject* o, QEvent* e) {
    // Enter only moves the focus to the button. Consuming the key keeps it from reaching QDialog,
    // which would press the default button at once.
    if (o == vEmpresas && esEnter(e)) {
        bOk->setFocus();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

void TfEmpresas::bOkClick() {
    QListWidgetItem* i = vEmpresas->currentItem();
    if (!i)
        return;
    // Set before accept, because ConectaConfig reads Empresa as soon as exec returns.
    Empresa = i->text();
    accept();
}

// ---- TfConecta -----------------------------------------------------------------------------------

TfConecta::TfConecta(Conexiones& conexiones, QWidget* parent)
    : QDialog(parent), UsuarioSO(nombreUsuarioSO()), c(conexiones) {
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    fondoBlanco(this);

    Image1 = new QLabel(this);
    Image1->setPixmap(dibujo());
    Image1->setAlignment(Qt::AlignCenter);

    Label1 = new QLabel(QStringLiteral("Nombre de usuario:"), this);
    Label2 = new QLabel(QStringLiteral("Conexión:"), this);
    Label3 = new QLabel(QStringLiteral("Contraseña:"), this);
    vUsuario = new QLineEdit(this);
    vUsuario->setObjectName(QStringLiteral("vUsuario"));
    vUsuario->setMaxLength(31);
    vConexiones = new QComboBox(this);
    vConexiones->setObjectName(QStringLiteral("vConexiones"));
    vConexiones->setEditable(false);
    vPass = new QLineEdit(this);
    vPass->setObjectName(QStringLiteral("vPass"));
    vPass->setMaxLength(31);
    vPass->setEchoMode(QLineEdit::Password);
    vPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
    Label1->setBuddy(vUsuario);
    Label2->setBuddy(vConexiones);
    Label3->setBuddy(vPass);
    for (QWidget* w : {static_cast<QWidget*>(vUsuario), static_cast<QWidget*>(vConexiones),
                       static_cast<QWidget*>(vPass)})
        w->setMinimumWidth(210);

    bOk = new QPushButton(QStringLiteral("&Aceptar"), this);
    bOk->setEnabled(false);
    bCancel = new QPushButton(QStringLiteral("Ca&ncelar"), this);
    for (QPushButton* b : {bOk, bCancel})
        b->setMinimumWidth(90);

    auto* campos = new QGridLayout;
    campos->setHorizontalSpacing(10);
    campos->setVerticalSpacing(10);
    campos->addWidget(Label1, 0, 0);
    campos->addWidget(vUsuario, 0, 1);
    campos->addWidget(Label2, 1, 0);
    campos->addWidget(vConexiones, 1, 1);
    campos->addWidget(Label3, 2, 0);
    campos->addWidget(vPass, 2, 1);

    auto* botones = new QHBoxLayout;
    botones->addStretch();
    botones->addWidget(bOk);
    botones->addWidget(bCancel);

    auto* derecha = new QVBoxLayout;
    derecha->addStretch();
    derecha->addLayout(campos);
    derecha->addSpacing(14);
    derecha->addLayout(botones);

    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(16, 16, 16, 14);
    l->setSpacing(18);
    l->addWidget(Image1, 0, Qt::AlignTop);
    l->addLayout(derecha);
    // Ties the window to the layout's size hint, so the user cannot resize it.
    l->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(vUsuario, vConexiones);
    setTabOrder(vConexiones, vPass);
    setTabOrder(vPass, bOk);
    setTabOrder(bOk, bCancel);

    for (QWidget* w : {static_cast<QWidget*>(vUsuario), static_cast<QWidget*>(vConexiones),
                       static_cast<QWidget*>(vPass)})
        w->installEventFilter(this);
    connect(vUsuario, &QLineEdit::textChanged, this, &TfConecta::vUsuarioChange);
    connect(vPass, &QLineEdit::textChanged, this, &TfConecta::vUsuarioChange);
    connect(vConexiones, &QComboBox::currentIndexChanged, this, &TfConecta::vUsuarioChange);
    connect(bOk, &QPushButton::clicked, this, &TfConecta::bOkClick);
    connect(bCancel, &QPushButton::clicked, this, &TfConecta::bCancelClick);
}

TfConecta::~TfConecta() = default;

void TfConecta::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Running FormShow then would overwrite the user and connection chosen so far.
    if (!e->spontaneous())
        FormShow();
}

void TfConecta::avisoXml(const QString& error) {
    MsgBox(QStringLiteral("No fue posible cargar la configuración XML") + QLatin1Char('\r') + error, TituloAviso,
           mb::IconInformation);
}

// Rebuilds the dialog's state from the stored settings: first the list of connections, then the
// remembered user and connection, then the controls. A file that fails to load is reported and the
// dialog still opens with whatever was read.
void TfConecta::FormShow() {
    Empresa.clear();
    fLocalData = rutaProgramDataXml(true);
    fProgData = rutaProgramDataXml(false);
    // This flag selects the store for the whole session of the dialog: GuardaUsuario tests it
    // again to decide where to write.
    bProgData = !fProgData.isEmpty() && QFile::exists(fProgData);
    XML.reset();
    // BarraM points into the document owned by XML, so the two are cleared together.
    BarraM = nullptr;
    m_lista.clear();
    vConexiones->clear();

    QString usuario, conexion;
    if (bProgData) {
        auto doc = std::make_unique<DocumentoXml>();
        QString error;
        if (!doc->carga(fProgData, &error)) {
            avisoXml(error);
        } else {
            // The connections are taken out before the same document object goes on to load the
            // per-user file.
            m_lista = conexionesXml(*doc);
            if (!doc->busca({QStringLiteral("ProgramData"), QStringLiteral("LocalMachine"), QStringLiteral("Software"),
                             QStringLiteral("Microsip"), QStringLiteral("Conexiones")}))
                avisoXml(fProgData +
                         QStringLiteral(": no tiene ProgramData/LocalMachine/Software/Microsip/Conexiones"));
            // a user who never ran the ERP has no file of his own yet: nothing remembered
            if (!fLocalData.isEmpty() && QFile::exists(fLocalData)) {
                // After a failed load XML stays null, and GuardaUsuario then leaves the per-user
                // file alone.
                if (!doc->carga(fLocalData, &error)) {
                    avisoXml(error);
                } else {
                    BarraM = barraMicrosipXml(*doc, UsuarioSO);
                    if (BarraM) {
                        if (const DocumentoXml::Nodo* u = BarraM->hijo(QStringLiteral("Usuario")))
                            usuario = u->texto;
                        if (const DocumentoXml::Nodo* cx = BarraM->hijo(QStringLiteral("Conexi_n")))
                            conexion = cx->texto;
                    }
                    // Moving the unique_ptr hands over ownership without moving the document
                    // itself, so BarraM remains valid.
                    XML = std::move(doc);
                }
            }
        }
    } else {
        RegistroMicrosip::leeBarra(usuario, conexion);
        m_lista = RegistroMicrosip::leeConexiones();
    }

    // Items are added in the order of m_lista; conexionActual relies on both having the same
    // index.
    for (const EntradaConexion& e : m_lista)
        vConexiones->addItem(e.nombre);
    vUsuario->setText(usuario);
    // MatchFixedString ignores case, so a remembered "matriz" finds "MATRIZ". If nothing is
    // remembered or found, the first connection is selected.
    const int i = conexion.isEmpty() ? -1 : vConexiones->findText(conexion, Qt::MatchFixedString);
    if (i >= 0)
        vConexiones->setCurrentIndex(i);
    else if (vConexiones->count() > 0)
        vConexiones->setCurrentIndex(0);
    // Called directly because the controls emit no change signal when they are given the value
    // they already hold.
    vUsuarioChange();

    if (!vUsuario->text().isEmpty())
        vPass->setFocus();
    else
        vUsuario->setFocus();
}

// The entry in m_lista owns the TConn. The pointer must not be kept across FormShow, which clears
// the list.
const TConn* TfConecta::conexionActual() const {
    const int i = vConexiones->currentIndex();
    if (i < 0 || i >= m_lista.size())
        return nullptr;
    return m_lista.at(i).conn.get();
}

void TfConecta::vUsuarioChange() {
    // The user name is tested without its blanks but the password as it is: a user of blanks only
    // keeps the button disabled, while a single blank counts as a password.
    bOk->setEnabled(!Trim(vUsuario->text()).isEmpty() && !vPass->text().isEmpty() &&
                    vConexiones->currentIndex() >= 0);
}

bool TfConecta::eventFilter(QObject* o, QEvent* e) {
    // Enter walks from user to connection to password to the button instead of submitting the
    // dialog from the first field. Returning true stops QDialog from seeing the key.
    if (esEnter(e)) {
        if (o == vUsuario) {
            vConexiones->setFocus();
            return true;
        }
        if (o == vConexiones) {
            vPass->setFocus();
            return true;
        }
        if (o == vPass) {
            bOk->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// Turns a failed connection into a message box, with the error icon only when errorDatos is set,
// so callers just test the result and return.
bool TfConecta::conecta(fb::Database& db) {
    const ResultadoConexion r = c.Conectar(db);
    if (!r.ok)
        MsgBox(r.mensaje, r.titulo(), r.errorDatos ? mb::IconError : mb::IconInformation);
    return r.ok;
}

// With Metadatos set it connects ibd and is done. Without it, ibd is expected to be c.fbConfig, as
// bOkClick passes it, because the company lookups receive c and not ibd.
bool TfConecta::ConectaConfig(fb::Database& ibd, bool Metadatos) {
    userid = Trim(vUsuario->text());
    const TConn* conn = conexionActual();
    if (!conn)
        return false;
    const QString password = vPass->text();
    // ibd may still be connected from an earlier attempt, for example one where the company choice
    // was cancelled, so it is closed before it gets new parameters.
    ibd.disconnect();
    ibd.setParams(Conexiones::parametros(Metadatos ? conn->metadatos() : conn->config(), userid, password));
    if (Metadatos)
        return conecta(ibd);

    // A failed attempt must not leave the id of a company from an earlier one. It is set again
    // only after the company database has connected.
    EmpresaID = 0;
    if (!conecta(ibd))
        return false;
    c.TStart_Config();
    const QString usuario = userid.toUpper();
    TfEmpresas empresas(this);
    empresas.setEmpresas(EmpresasConfig::empresasDeUsuario(c, usuario));
    Empresa = EmpresasConfig::empresaRecordada(c, usuario);
    empresas.Empresa = Empresa;

    // Closes the company of an earlier attempt; the database argument stays empty until a company
    // has been chosen below.
    c.fbDatabase.disconnect();
    c.fbDatabase.setParams(Conexiones::parametros(QString(), userid, password));

    QString nombre;
    // A single company is opened without asking. An empty list goes to the dialog too, where the
    // disabled button leaves only cancelling, and the attempt ends with false.
    if (empresas.cuenta() == 1) {
        nombre = empresas.vEmpresas->item(0)->text();
    } else {
        // the choice is the user's: no hourglass over it
        const bool espera = QGuiApplication::overrideCursor() != nullptr;
        CursorEspera::quita();
        const int r = empresas.exec();
        // Put back only if it was showing before, so a call made without the hourglass does not
        // leave one behind.
        if (espera)
            CursorEspera::pon();
        if (r != QDialog::Accepted)
            return false;
        nombre = empresas.Empresa;
    }
    // Assigned before connecting: if the connection fails, Empresa already names the company tried
    // while EmpresaID is still 0.
    Empresa = nombre;
    c.fbDatabase.setParams(Conexiones::parametros(conn->empresa(nombre), userid, password));
    if (!conecta(c.fbDatabase))
        return false;
    EmpresaID = EmpresasConfig::empresaId(c, nombre);
    return true;
}

// Needs userid and EmpresaID as ConectaConfig has left them, so it runs only after the
// configuration and company databases are connected.
void TfConecta::GuardaUsuario() {
    const QString conexion = vConexiones->currentText();
    if (!bProgData) {
        RegistroMicrosip::guardaBarra(userid, conexion);
    } else if (XML && BarraM) {
        XML->ponTexto(BarraM, QStringLiteral("Usuario"), userid);
        XML->ponTexto(BarraM, QStringLiteral("Conexi_n"), conexion);
        QString error;
        XML->guarda(fLocalData, &error); // like the company below: the login goes on without it
    }
    // The company is stored in the database rather than in the file, and 0 means that there is
    // none to remember.
    if (EmpresaID > 0)
        EmpresasConfig::recuerdaEmpresa(c, userid, EmpresaID);
}

// Each early return leaves the dialog open for another try, except the one after reject. The local
// cursor object removes the hourglass on every path out.
void TfConecta::bOkClick() {
    CursorEspera espera;
    // Clears the result of the previous attempt, since erpIncompatible reads this field.
    m_verificacion = Verificacion();
    bool conectado = false;
    try {
        if (ConectaConfig(c.fbConfig, false)) {
            // Runs before the metadata database is tried, so user, connection and company are
            // remembered even if that connection or the schema check fails.
            GuardaUsuario();
            conectado = ConectaConfig(c.fbMetadatos, true);
        }
        if (!conectado)
            return;
        // Comparing in upper case makes the typed case irrelevant. The administrator skips the
        // check here and is accepted.
        if (userid.toUpper() != NombreAdministrador()) {
            const Verificacion v = Compatibilidad(c).VerificaDB(true);
            if (!v.ok) {
                if (v.terminar()) {
                    // Stored before reject so that the caller, once exec returns, can tell this
                    // case from a plain cancel and show the message itself.
                    m_verificacion = v;
                    reject();
                    return;
                }
                // Prepares the next attempt as administrator: the name is filled in, and clearing
                // the password disables the button through vUsuarioChange until a new one is
                // typed.
                vUsuario->setText(NombreAdministrador());
                MsgBox(MsgActualizarSysdba, TituloAviso, mb::IconInformation);
                vPass->clear();
                vPass->setFocus();
                return;
            }
        }
    } catch (const std::exception& e) {
        // The exception is handled here because it must not propagate out of a slot into Qt's
        // event loop.
        Error(e);
        return;
    }
    accept();
}

void TfConecta::bCancelClick() { reject(); }
