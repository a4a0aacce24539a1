/*
 * Runs the main window of the program: it owns the connections and the settings store, logs the
 * user in, and hosts the module windows inside one panel. Control goes from showEvent to
 * primeraActivacion and Acceso, and then from a ribbon action through NavegaMod and Navega to
 * CreaModulo. OpenWin and WinList are parallel lists, key and window at the same index, so they
 * must change together, while CurrentForm points at the window in front. A closing window leaves
 * the lists through CierraVentana, and a timer then picks its successor. Program exit is put off
 * while a modal run or a load is still on the stack, because the windows it uses are destroyed on
 * exit.
 */
#include "tfmain.h"

#include "base/accesos.h"
#include "base/actualizacion.h"
#include "base/configuracion.h"
#include "base/global.h"
#include "base/permisos.h"
#include "comun/mensajes.h"
#include "comun/tmform.h"
#include "fb/events.h"
#include "ribbon.h"
#include "tfconecta.h"
#include "tfdbscript.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

// Set by the constructor and cleared by the destructor, so it is null before the main window
// exists and after it has gone.
TfMain* fMain = nullptr;

namespace {

// the product title, kept enciphered like the other built-in texts
const char* const kTituloCifrado = "222015030209240091034193054246135152232218042173";

// Draws lines only on the right and bottom edges and through the middle, so that tiles laid side
// by side give one-pixel grid lines instead of doubled ones.
QPixmap mosaico() {
    // a quiet tile for the client area
    QPixmap px(64, 64);
    px.fill(QColor(0xf4, 0xf6, 0xf9));
    QPainter p(&px);
    p.setPen(QColor(0xe6, 0xea, 0xf0));
    p.drawLine(0, 63, 63, 63);
    p.drawLine(63, 0, 63, 63);
    p.setPen(QColor(0xec, 0xef, 0xf4));
    p.drawLine(0, 31, 63, 31);
    p.drawLine(31, 0, 31, 63);
    return px;
}

} // namespace

// ---- TDrawingPanel ----

void TDrawingPanel::paintEvent(QPaintEvent* e) {
    QWidget::paintEvent(e);
    // Calling an empty std::function throws, so a panel without a painter callback draws only its
    // base.
    if (OnPaint) {
        QPainter p(this);
        OnPaint(p);
    }
}

void TDrawingPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // embedded module windows fill the panel, as maximised child windows do
    for (QObject* o : children())
        if (auto* w = qobject_cast<TMForm*>(o))
            w->setGeometry(rect());
}

// ---- TfPresentacion ----

TfPresentacion::TfPresentacion(int tipo, QWidget* parent) : QDialog(parent), Tipo(tipo) {
    setWindowFlags(Tipo == 0 ? Qt::SplashScreen | Qt::FramelessWindowHint : Qt::Dialog);
    setStyleSheet(QStringLiteral("TfPresentacion { background: white; }"));
    setFixedSize(357, 370);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(20, 24, 20, 16);
    auto* logo = new QLabel(this);
    QPixmap px(120, 120);
    // A new QPixmap has undefined content, so it is cleared before the logo is drawn.
    px.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the label.
        QPainter p(&px);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x2f, 0x6d, 0xb5));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(10, 30, 100, 70, 8, 8);
        p.setBrush(QColor(0xf2, 0xa9, 0x3b));
        p.drawRect(25, 45, 30, 25);
        p.drawRect(65, 45, 30, 25);
        p.drawRect(45, 10, 30, 25);
    }
    logo->setPixmap(px);
    logo->setAlignment(Qt::AlignCenter);
    lay->addWidget(logo);
    // the title twice, the first as a shadow 2 pixels off
    auto* tituloBox = new QWidget(this);
    tituloBox->setFixedHeight(48);
    auto* sombra = new QLabel(TfMain::TituloProducto(), tituloBox);
    auto* titulo = new QLabel(TfMain::TituloProducto(), tituloBox);
    for (QLabel* l : {sombra, titulo}) {
        QFont f(QStringLiteral("Tahoma"), 20, QFont::Bold);
        l->setFont(f);
        l->setAlignment(Qt::AlignCenter);
        // 317 is the dialog's 357 pixels less the two side margins of 20, the width the layout
        // gives the title box.
        l->setGeometry(0, 0, 317, 44);
    }
    sombra->setStyleSheet(QStringLiteral("color: #b8bec8;"));
    // Both labels start at 0,0. The shadow was created first and so lies below the title, and only
    // the shadow is shifted.
    sombra->move(2, 2);
    titulo->setStyleSheet(QStringLiteral("color: #1d3557;"));
    lay->addWidget(tituloBox);
    lbVersion = new QLabel(QStringLiteral("Versión 1.0.0.0"), this);
    lbVersion->setAlignment(Qt::AlignCenter);
    lay->addWidget(lbVersion);
    lay->addStretch(1);
    lbWeb = new QLabel(QStringLiteral("<a href=\"https://www.ostrevia.example\">www.ostrevia.example</a>"), this);
    lbWeb->setAlignment(Qt::AlignCenter);
    lbWeb->setOpenExternalLinks(true);
    lay->addWidget(lbWeb);
    tClose.setSingleShot(true);
    // One second suits the splash; showEvent raises it to 45 seconds for the About window before
    // the timer starts.
    tClose.setInterval(1000);
    connect(&tClose, &QTimer::timeout, this, &QDialog::accept);
}

void TfPresentacion::showEvent(QShowEvent* e) {
    if (Tipo == 1) {
        tClose.setInterval(45000);
        setWindowTitle(QStringLiteral("Acerca de..."));
    }
    lbVersion->setText(QStringLiteral("Versión ") + TfMain::LeeVersion());
    tClose.start();
    QDialog::showEvent(e);
}

void TfPresentacion::mousePressEvent(QMouseEvent* e) {
    // A click closes only the About window. accept() hides the dialog without destroying it, so
    // the base handler can still run afterwards.
    if (Tipo == 1)
        accept();
    QDialog::mousePressEvent(e);
}

// ---- TfMain ----

QString TfMain::TituloProducto() { return Desencripta2(QString::fromLatin1(kTituloCifrado)); }

QString TfMain::LeeVersion() {
    const QString v = QCoreApplication::applicationVersion();
    QStringList parts = v.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    return parts.mid(0, 4).join(QLatin1Char('.'));
}

// Module 0 is the About action, which has no registered window and therefore counts as available.
bool TfMain::moduloDisponible(int modulo) { return modulo == 0 || moduloRegistrado(modulo) != nullptr; }

TfMain::TfMain(QWidget* parent) : QMainWindow(parent) {
    // The globals are published first, so that code reached while the rest is being built can
    // already find this window and its connections.
    fMain = this;
    setPrograma(this);
    setConexionesGlobales(&c);
    registro = std::make_unique<AlmacenRegistro>(c);
    AlmacenRegistro::setActual(registro.get());
    objetosBase = std::make_unique<ObjetosBase>(c);
    NomEmp.clear();
    setWindowTitle(TituloProducto() + QStringLiteral(" v") + LeeVersion());
    resize(849, 562);
    setStyleSheet(QStringLiteral("TfMain { background: white; }"));

    auto* central = new QWidget(this);
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    dxRibbon = new Ribbon(central);
    lay->addWidget(dxRibbon);

    auto* Panel1 = new QWidget(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(25);
    Panel1->setStyleSheet(QStringLiteral("#Panel1 { background: white; }"));
    auto* strip = new QHBoxLayout(Panel1);
    strip->setContentsMargins(6, 0, 2, 0);
    Modulo = new QLabel(Panel1);
    QFont bold(QStringLiteral("Tahoma"));
    bold.setBold(true);
    Modulo->setFont(bold);
    strip->addWidget(Modulo);
    strip->addSpacing(15);
    vFiltro = new QComboBox(Panel1);
    vFiltro->hide();
    strip->addWidget(vFiltro);
    strip->addStretch(1);
    bClose = new QPushButton(style()->standardIcon(QStyle::SP_TitleBarCloseButton), QString(), Panel1);
    bClose->setFlat(true);
    bClose->setToolTip(QStringLiteral("Cerrar"));
    bClose->hide();
    strip->addWidget(bClose);
    lay->addWidget(Panel1);

    pParent = new TDrawingPanel(central);
    pParent->OnPaint = [this](QPainter& p) { PanelPaint(p); };
    lay->addWidget(pParent, 1);
    setCentralWidget(central);
    BackImage = mosaico();

    creaRibbon();
    dxRibbon->setMinimized(true);

    ttStart.setSingleShot(true);
    ttStart.setInterval(50);
    tForma.setSingleShot(true);
    tForma.setInterval(50);
    tmrError.setSingleShot(true);
    tmrError.setInterval(200);
    connect(&ttStart, &QTimer::timeout, this, [this] { showMaximized(); });
    connect(&tForma, &QTimer::timeout, this, &TfMain::tFormaTimer);
    connect(&tmrError, &QTimer::timeout, this, &TfMain::tmrErrorTimer);
    connect(bClose, &QPushButton::clicked, this, &TfMain::bCloseClick);
    // a timer, not a posted call: it fires only once the loop of a closed editor has returned
    m_salidaPendiente.setSingleShot(true);
    m_salidaPendiente.setInterval(10);
    // Looks again every 10 ms until no run or load is left. The close() then enters closeEvent a
    // second time, and that pass destroys the module windows.
    connect(&m_salidaPendiente, &QTimer::timeout, this, [this] {
        if (!TMForm::hayCorridas() && !TMForm::hayOcupadas())
            close();
        else
            m_salidaPendiente.start();
    });
}

TfMain::~TfMain() {
    // Teardown runs from users to resources: windows first, then the event listener, then the
    // settings and object helpers built on c, and the connections last.
    cierraModulos();
    SIBfibEvent.reset();
    AlmacenRegistro::setActual(nullptr);
    objetosBase.reset();
    registro.reset();
    c.cerrar();
    // The globals are cleared only while they still refer to this window, so a successor that has
    // already registered itself keeps its place.
    if (conexionesGlobales() == &c)
        setConexionesGlobales(nullptr);
    if (fMain == this)
        fMain = nullptr;
    if (programa() == this)
        setPrograma(nullptr);
}

void TfMain::creaRibbon() {
    // Each action starts disabled and carries its module number in "tag", which accion,
    // aplicaAccesos and NavegaMod read back. Module 0 is not wired to navigation; its handler is
    // connected separately.
    auto nueva = [this](const QString& caption, int modulo, const QString& nombre) {
        auto* a = new QAction(caption, this);
        a->setObjectName(nombre);
        a->setProperty("tag", modulo);
        a->setEnabled(false);
        if (modulo != 0)
            connect(a, &QAction::triggered, this, [this, a] { NavegaMod(a); });
        m_acciones << a;
        return a;
    };
    auto icono = [this](QStyle::StandardPixmap sp) { return style()->standardIcon(sp); };

    const int tOper = dxRibbon->addTab(QStringLiteral("Operaciones"));
    const int tEtiq = dxRibbon->addTab(QStringLiteral("Etiquetas"));
    const int tRep = dxRibbon->addTab(QStringLiteral("Reportes"));
    const int tSis = dxRibbon->addTab(QStringLiteral("&Sistema"));

    const int gInv = dxRibbon->addGroup(tOper, QStringLiteral("Inventarios"));
    QAction* a = nueva(QStringLiteral("Inventarios físicos"), 132, QStringLiteral("accPravolen"));
    a->setIcon(icono(QStyle::SP_FileDialogDetailedView));
    dxRibbon->addButton(tOper, gInv, a);
    a = nueva(QStringLiteral("Movimientos"), 131, QStringLiteral("Movimientos"));
    a->setIcon(icono(QStyle::SP_BrowserReload));
    dxRibbon->addButton(tOper, gInv, a);
    const int gCmp = dxRibbon->addGroup(tOper, QStringLiteral("Compras"));
    a = nueva(QStringLiteral("Compras"), 129, QStringLiteral("AccCompras"));
    a->setIcon(icono(QStyle::SP_DriveHDIcon));
    dxRibbon->addButton(tOper, gCmp, a);
    const int gCol = dxRibbon->addGroup(tOper, QStringLiteral("Colectora"));
    a = nueva(QStringLiteral("Subir a\nColectora"), 128, QStringLiteral("SubirColectora"));
    a->setIcon(icono(QStyle::SP_ArrowUp));
    dxRibbon->addButton(tOper, gCol, a);

    const int gEtiq = dxRibbon->addGroup(tEtiq, QString());
    a = nueva(QStringLiteral("Imprimir Etiquetas"), 90, QStringLiteral("actEtiq"));
    a->setIcon(icono(QStyle::SP_FileIcon));
    dxRibbon->addButton(tEtiq, gEtiq, a);

    const int gRep = dxRibbon->addGroup(tRep, QString());
    a = nueva(QStringLiteral("Reporte Diferencias"), 133, QStringLiteral("accRdif"));
    a->setIcon(icono(QStyle::SP_FileDialogContentsView));
    dxRibbon->addButton(tRep, gRep, a);

    const int gSeg = dxRibbon->addGroup(tSis, QStringLiteral("Seguridad"));
    a = nueva(QStringLiteral("&Permisos"), 2, QStringLiteral("aSisPermisos"));
    a->setIcon(icono(QStyle::SP_DialogApplyButton));
    dxRibbon->addButton(tSis, gSeg, a);
    // the security-design button of module 1 is hidden for good
    aSisPermisosDes = nueva(QStringLiteral("Diseño"), 1, QStringLiteral("aSisPermisosDes"));
    // It is listed in m_acciones but added to no ribbon group, so accion(1) still finds it.
    aSisPermisosDes->setVisible(false);
    const int gSis = dxRibbon->addGroup(tSis, QStringLiteral("Sistema"));
    // Made without the helper above, so it is not in m_acciones and aplicaAccesos never touches
    // it. Acceso enables its button for administrators only.
    auto* baseDatos = new QAction(icono(QStyle::SP_DriveNetIcon), QStringLiteral("Base de Datos"), this);
    baseDatos->setObjectName(QStringLiteral("bBaseDatos"));
    bBaseDatos = dxRibbon->addButton(tSis, gSis, baseDatos);
    bBaseDatos->setEnabled(false);
    connect(baseDatos, &QAction::triggered, this, [this] {
        try {
            // Open work must be committed before the upgrade window appears; if the commit fails,
            // the window is not opened.
            c.TCommit();
        } catch (const std::exception& e) {
            MuestraFallo(e);
            return;
        }
        abreActualizacion();
    });
    a = nueva(QStringLiteral("Configuración"), 10, QStringLiteral("aSisConfiguracion"));
    a->setIcon(icono(QStyle::SP_FileDialogListView));
    dxRibbon->addButton(tSis, gSis, a);
    a = nueva(QStringLiteral("Acerca de"), 0, QStringLiteral("acc_AcercaDe"));
    a->setIcon(icono(QStyle::SP_MessageBoxInformation));
    connect(a, &QAction::triggered, this, [this] {
        TfPresentacion about(1, this);
        about.exec();
    });
    dxRibbon->addButton(tSis, gSis, a);

    auto* salir = new QAction(QStringLiteral("&Salir"), this);
    salir->setObjectName(QStringLiteral("aSisSalir"));
    salir->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    connect(salir, &QAction::triggered, this, &QWidget::close);
    // This action has no ribbon button; adding it to the window is what makes its shortcut work.
    addAction(salir);
}

// Returns the first action with that tag, or null when there is none, so callers must test the
// result.
QAction* TfMain::accion(int modulo) const {
    for (QAction* a : m_acciones)
        if (a->property("tag").toInt() == modulo)
            return a;
    return nullptr;
}

// Must run after the permission words are loaded. An action needs both conditions: tag 90, for
// example, is enabled only if word 90 allows it and module 90 is registered.
void TfMain::aplicaAccesos() {
    for (QAction* a : m_acciones) {
        const int tag = a->property("tag").toInt();
        if (tag < 0 || tag >= int(Accesos.size()))
            continue;
        // a module whose window this release does not have stays disabled
        a->setEnabled(AccionHabilitada(tag) && moduloDisponible(tag));
    }
}

void TfMain::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (m_shown)
        return;
    // Show events come again after hiding or restoring the window; the flag keeps the resizing,
    // the splash and the login start to the first one.
    m_shown = true;
    if (QScreen* s = screen()) {
        const QRect g = s->availableGeometry();
        // A window larger than the free screen area is made 50 pixels smaller than it: 849 wide on
        // an 800 pixel screen becomes 750.
        if (width() > g.width())
            resize(g.width() - 50, height());
        if (height() > g.height())
            resize(width(), g.height() - 50);
    }
    // Only the presence of the variable counts, not its value.
    if (!qEnvironmentVariableIsSet("KVO_SIN_PRESENTACION")) {
        TfPresentacion splash(0, this);
        splash.exec();
    }
    dxRibbon->setCurrentTab(0);
    // without a window manager the window may never be activated: start the login anyway
    QTimer::singleShot(0, this, [this] { primeraActivacion(); });
}

void TfMain::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    // The event also arrives when the window loses activation, hence the second test.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        primeraActivacion();
}

void TfMain::primeraActivacion() {
    if (!FirstTime)
        return;
    // Cleared before anything is queued, because both changeEvent and the timer from showEvent
    // call this method and only one login may start.
    FirstTime = false;
    ttStart.start();
    // the login runs once the event loop is free again
    QTimer::singleShot(0, this, [this] {
        if (!Acceso()) {
            QCoreApplication::exit(0);
            return;
        }
        setWindowTitle(Usuario + QStringLiteral(" - ") + NomEmp);
        show();
        raise();
        activateWindow();
        // Override cursors form a stack, so one restore would remove only the top one; the loop
        // empties it.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    });
}

void TfMain::PanelPaint(QPainter& p) {
    if (!BackImage.isNull()) {
        // tile counts from the main window's size, as the panel itself may be smaller
        const int filas = int(std::lround(double(height()) / BackImage.height())) + 1;
        // Rounding may go down, so one extra tile covers the rest. With 64 pixel tiles, a width of
        // 849 gives 13.27, rounded to 13, plus 1 is 14 tiles or 896 pixels.
        const int cols = int(std::lround(double(width()) / BackImage.width())) + 1;
        for (int r = 0; r < filas; ++r)
            for (int col = 0; col < cols; ++col)
                p.drawPixmap(col * BackImage.width(), r * BackImage.height(), BackImage);
    }
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(35); // 26 points at 96 dpi
    p.setFont(f);
    p.setPen(QColor(Qt::lightGray));
    // drawText positions the baseline, so the ascent is added to place the top of the text. The
    // grey copy goes first, one pixel right and down, as a shadow under the black one.
    p.drawText(QPoint(11, 11 + QFontMetrics(f).ascent()), NomEmp);
    p.setPen(Qt::black);
    p.drawText(QPoint(10, 10 + QFontMetrics(f).ascent()), NomEmp);
}

void TfMain::keyPressEvent(QKeyEvent* e) {
    // keys typed outside the module window (ribbon, strip) go to it as well
    if (CurrentForm && !m_reenviando && !CurrentForm->isAncestorOf(QApplication::focusWidget())) {
        // A key event the module window does not accept travels up through its parents and arrives
        // here again. The flag sends that second pass to the base class instead of forwarding it
        // forever.
        m_reenviando = true;
        QApplication::sendEvent(CurrentForm, e);
        m_reenviando = false;
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void TfMain::keyReleaseEvent(QKeyEvent* e) {
    // When ultimaTecla already holds this very event, it is not sent to the module window again.
    if (CurrentForm && !m_reenviando && CurrentForm->ultimaTecla != e) {
        m_reenviando = true;
        QApplication::sendEvent(CurrentForm, e);
        m_reenviando = false;
        return;
    }
    QMainWindow::keyReleaseEvent(e);
}

void TfMain::entregaMensajeError(const QString& texto) {
    // There is room for one text: a second one arriving within the 200 ms replaces the first and
    // restarts the wait.
    MensajeError = texto;
    tmrError.start();
}

void TfMain::tmrErrorTimer() {
    tmrError.stop();
    if (!MensajeError.isEmpty()) {
        // The text is copied and cleared before it is shown, so one that arrives during the notice
        // is not wiped with the old one.
        const QString texto = MensajeError;
        MensajeError.clear();
        // never takes the keyboard: a scan typed meanwhile keeps reaching the window in front
        AvisoSinFoco(texto, this);
    }
}

// ---- navigation ----

void TfMain::VerificarFolioAutomatico() {
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setTrimChar(true);
    q.setSql(QStringLiteral("Select Valor from Registry where Nombre='FOLIO_AUTOM_INVFIS'"));
    q.exec();
    // A missing row counts as off, and so does any value other than exactly "S".
    FolioAutomatico = q.next() && q.field(0).asString() == QLatin1String("S");
}

void TfMain::NavegaMod(QAction* accion) {
    try {
        // If DOCTOS_PV has the SUCURSAL_ID field, automatic numbering is taken as on without
        // reading the setting. The flag is worked out again on every click, so a changed setting
        // counts without a restart.
        if (objetosBase->ExisteCampo(QStringLiteral("DOCTOS_PV"), QStringLiteral("SUCURSAL_ID")))
            FolioAutomatico = true;
        else
            VerificarFolioAutomatico();
        // The schema is checked before each navigation from the ribbon. An administrator who left
        // the upgrade undone at login is therefore stopped here.
        const Verificacion v = Compatibilidad(c).VerificaDB(false);
        if (!v.ok) {
            if (!v.mensaje.isEmpty())
                MsgBox(v.mensaje, v.titulo, mb::IconInformation);
            if (v.terminar()) {
                // the program ends: a running editor's run ends without a question, nothing stored
                m_salidaForzada = true;
                // With runs or loads still active, closeEvent refuses this close, but the flag set
                // above makes it end the editors with Forzada instead of Pregunta.
                close();
                QCoreApplication::exit(0);
            }
            return;
        }
    } catch (const std::exception& e) {
        Error(e);
        return;
    }
    // Code that calls Navega directly skips the checks above and works with the FolioAutomatico
    // value left by the last click, or false if there was none.
    Navega(accion->property("tag").toInt(), QString());
}

void TfMain::Navega(int Modulo, const QString& Clave) {
    // The lookup result is tested only after the settings checks, so a missing setting is reported
    // even when the module has no registered window.
    const DefModulo* it = moduloRegistrado(Modulo);
    auto ajuste = [this](const ajustes::Ajuste& a) { return ajustes::Lee(*registro, a); };
    // True means go on. Since the calls below are joined with ||, only the first missing setting
    // is reported and the rest are not looked at.
    auto guarda = [](const QString& valor, const char* mensaje) {
        if (!valor.isEmpty())
            return true;
        MsgBox(QString::fromUtf8(mensaje), TituloAviso, mb::IconInformation);
        return false;
    };
    try {
        switch (Modulo) {
        case modulo::Etiquetas:
            if (!guarda(ajuste(ajustes::Rol_clave_etiquetas), "Seleccione un rol para la clave de las etiquetas.") ||
                !guarda(ajuste(ajustes::AlmacenLocalizacion), "Seleccione almacén para etiquetas."))
                return;
            break;
        case modulo::SubirColectora:
            if (!guarda(ajuste(ajustes::PrecioArticulosUnitech), "Seleccione una lista de precios en configuración."))
                return;
            break;
        case modulo::Compras: {
            // "-1" (none chosen) or anything that is not a warehouse id is no warehouse
            bool ok = false;
            // "12" parses to 12 and passes; "-1" parses but is not above zero, and an empty text
            // leaves ok false, so both lead to the message.
            const int almacen = ajuste(ajustes::almacen).trimmed().toInt(&ok);
            if (!guarda(ok && almacen > 0 ? QStringLiteral("1") : QString(), "Seleccione un Almacén para compras."))
                return;
            break;
        }
        case modulo::Inventarios:
            if (!guarda(ajuste(ajustes::FolioInventario), "Configure el folio en el apartado de configuración.") ||
                !guarda(ajuste(ajustes::PrecioArticulosColectora), "Seleccione una lista de precios en configuración."))
                return;
            // Relies on NavegaMod having set the flag just before.
            if (!FolioAutomatico) {
                MsgBox(QStringLiteral("Active la opción de folio automático en la sección de inventarios físicos de "
                                      "su sistema Microsip. "),
                       TituloAviso, mb::IconInformation);
                return;
            }
            break;
        case modulo::ListaArticulos:
            // CreaModulo takes the access word by module number, so the list's own slot is filled
            // from the word that governs it before the window is made.
            Accesos[modulo::ListaArticulos] = Accesos[modulo::AccesoListaArticulos];
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        Error(e);
        return;
    }
    if (!it)
        return;
    if (Modulo == modulo::Permisos) {
        // the permission editor is a modal dialog, released after
        std::unique_ptr<TMForm> w(it->crear(nullptr));
        w->Tag = modulo::Permisos;
        w->Acceso = Accesos[modulo::Permisos];
        w->setWindowModality(Qt::ApplicationModal);
        // The unique_ptr owns this window; deletion on close would free it twice. It never enters
        // OpenWin or WinList.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        QEventLoop loop;
        // Connected before the window is shown, so that closing it always ends the loop below.
        connect(w.get(), &TMForm::cerrada, &loop, &QEventLoop::quit);
        w->show();
        loop.exec();
        return;
    }
    // The title becomes part of the key in CreaModulo, so the article list gets its own entry even
    // if another module uses the same class.
    const QString titulo = Modulo == modulo::ListaArticulos ? QStringLiteral("Lista de Artículos") : QString();
    CreaModulo(Modulo, it->clase, it->crear, true, titulo, Clave);
}

bool TfMain::CreaModulo(int modulo, const QString& clase, const FabricaModulo& crear, bool Mostrar,
                        const QString& Titulo, const QString& Clave) {
    // One window is kept per class and title. The result is true only for a newly created window;
    // reusing one and failing to create one both return false.
    const QString key = clase + Titulo;
    const qsizetype found = OpenWin.indexOf(key);
    // The last test covers a window destroyed elsewhere, whose QPointer has become null.
    if (found >= 0 && found < WinList.size() && WinList[found]) {
        TMForm* w = WinList[found];
        if (!Clave.isEmpty())
            w->DoIt(Clave);
        if (Mostrar) {
            w->show();
            w->raise();
            Modulo->setText(w->windowTitle());
            CurrentForm = w;
            SetFiltro(w);
        }
        return false;
    }
    // Stays at -1 until the window is listed, which tells the catch block whether there are
    // entries to take back.
    qsizetype indice = -1;
    QPointer<TMForm> w;
    try {
        w = crear(nullptr);
        if (!w)
            throw std::runtime_error("sin ventana");
        OpenWin.append(key);
        WinList.append(w);
        indice = OpenWin.size() - 1;
        if (!Titulo.isEmpty())
            w->setWindowTitle(Titulo);
        w->CustomTitle = Titulo;
        // A factory can set Tag to -1 to keep its window out of the panel. It then stays a
        // top-level window and does not become CurrentForm here. The test must come before Tag is
        // overwritten with the module number below.
        if (w->Tag != -1) {
            if (Mostrar)
                AgregaForma(w);
            // setParent hides the widget, which is why it is shown again further down.
            w->setParent(pParent, Qt::Widget);
            w->setGeometry(pParent->rect());
        }
        if (!Clave.isEmpty())
            w->DoIt(Clave);
        w->Acceso = Accesos[size_t(modulo)];
        // From here on, closing the window takes it out of the lists through CierraVentana.
        connect(w.data(), &TMForm::cerrada, this, &TfMain::CierraVentana);
        if (!w->isVisible())
            w->show();
        w->raise();
        w->Tag = modulo;
        if (Mostrar) {
            SetFiltro(w);
            w->setFocus();
        } else
            w->hide();
        return true;
    } catch (const std::exception& e) {
        MsgBox(QStringLiteral("Ocurrio un error al crear la ventana") + QLatin1Char('\r') + QString::fromLocal8Bit(e.what()),
               QStringLiteral("Error"), mb::IconError);
        if (indice >= 0) {
            OpenWin.removeAt(indice);
            WinList.removeAt(indice);
        }
        // a window whose creation failed is not left half-built
        if (w) {
            // AgregaForma may already have stored this window, and CurrentForm is a plain pointer
            // that would be left dangling by the delete below.
            if (CurrentForm == w)
                CurrentForm = nullptr;
            w->setAttribute(Qt::WA_DeleteOnClose, false);
            delete w.data();
        }
        return false;
    }
}

void TfMain::AgregaForma(TMForm* F) {
    CurrentForm = F;
    bClose->setVisible(true);
    Modulo->setText(F->windowTitle());
}

void TfMain::SetFiltro(TMForm* forma) {
    vFiltro->setVisible(!forma->Filtro.isEmpty());
    if (forma->Filtro.isEmpty())
        return;
    // The old connections go before the list is cleared and refilled, since both steps can change
    // the index and would run the previous window's filter.
    vFiltro->disconnect(this);
    QObject::disconnect(vFiltro, nullptr, nullptr, nullptr);
    vFiltro->clear();
    vFiltro->addItems(forma->Filtro);
    vFiltro->setCurrentIndex(forma->FiltroIndex);
    QPointer<TMForm> f(forma);
    // Connected only after the index is restored, so showing a window does not run its filter
    // change. With the window as context, the connection ends when the window is destroyed.
    connect(vFiltro, &QComboBox::currentIndexChanged, forma, [f](int i) {
        if (f)
            f->DoFiltroChange(i);
    });
    int ancho = 0;
    const QFontMetrics fm(vFiltro->font());
    for (const QString& s : forma->Filtro)
        ancho = std::max(ancho, fm.horizontalAdvance(s));
    // The widest entry plus 45 pixels for the frame and arrow: a text of 120 gives a box of 165.
    vFiltro->setFixedWidth(ancho + 25 + 20);
}

void TfMain::CierraVentana(TMForm* forma) {
    BorraModulo(forma);
    if (CurrentForm == forma)
        CurrentForm = nullptr;
    // The next window is chosen 50 ms later, once the handling of this close has returned.
    tForma.start();
}

void TfMain::BorraModulo(TMForm* Ventana) {
    // Has the same form as the key in CreaModulo, and serves only when the pointer itself is not
    // in WinList. This method drops the entries but does not delete the window.
    const QString key = QString::fromLatin1(Ventana->metaObject()->className()) + Ventana->CustomTitle;
    qsizetype i = WinList.indexOf(Ventana);
    if (i < 0)
        i = OpenWin.indexOf(key);
    if (i >= 0 && i < WinList.size()) {
        OpenWin.removeAt(i);
        WinList.removeAt(i);
    }
}

void TfMain::BorraModulo(const QString& Clase) {
    // Compared with the whole key, so a window opened with a title is found only if the title is
    // appended to the class name.
    const qsizetype i = OpenWin.indexOf(Clase);
    if (i >= 0 && i < WinList.size()) {
        // Copied before removeAt destroys the list element; the window itself is deleted later,
        // from the event loop.
        QPointer<TMForm> w = WinList[i];
        OpenWin.removeAt(i);
        WinList.removeAt(i);
        if (w)
            w->deleteLater();
    }
}

void TfMain::tFormaTimer() {
    tForma.stop();
    TMForm* siguiente = nullptr;
    for (QObject* o : pParent->children()) {
        auto* w = qobject_cast<TMForm*>(o);
        // The hidden attribute describes the window itself, while isVisible() would also be false
        // whenever the main window is hidden. Asking WinList leaves out windows that have closed
        // but are not yet destroyed.
        if (w && !w->testAttribute(Qt::WA_WState_Hidden) && WinList.contains(w)) {
            siguiente = w;
            break; // the bottom of the stacking order
        }
    }
    if (siguiente) {
        CurrentForm = siguiente;
        Modulo->setText(siguiente->windowTitle());
        siguiente->raise();
        siguiente->show();
        vFiltro->setVisible(!siguiente->Filtro.isEmpty());
        // the entry the window itself keeps, without running its filter change again
        if (!siguiente->Filtro.isEmpty()) SetFiltro(siguiente);
    } else {
        // With no module window left, the strip goes back to its empty state.
        bClose->hide();
        vFiltro->hide();
        Modulo->clear();
        CurrentForm = nullptr;
    }
}

void TfMain::bCloseClick() {
    if (CurrentForm)
        CurrentForm->close();
}

void TfMain::cierraModulos() {
    // newest first, before the connections go
    for (qsizetype i = WinList.size() - 1; i >= 0; --i) {
        QPointer<TMForm> w = WinList[i];
        if (w) {
            // Without this, a window's closing signal could reach CierraVentana and change the
            // lists while this loop walks them.
            w->disconnect(this);
            w->setAttribute(Qt::WA_DeleteOnClose, false);
            delete w.data();
        }
    }
    WinList.clear();
    OpenWin.clear();
    CurrentForm = nullptr;
}

bool TfMain::cierraEditores() {
    // newest first: a window's run sits on the stack above the one that opened it
    const QList<TMForm*> modales = TMForm::modales();
    for (qsizetype i = modales.size() - 1; i >= 0; --i) {
        // Held by QPointer because ending one editor may destroy another one in the list.
        QPointer<TMForm> f = modales[i];
        // The first refusal stops the loop; editors closed before it stay closed. True means that
        // each one agreed, not that its run has already returned, so closeEvent still has to wait.
        if (f && !f->cierraParaSalir(m_salidaForzada ? TMForm::Salida::Forzada : TMForm::Salida::Pregunta))
            return false;
    }
    return true;
}

void TfMain::closeEvent(QCloseEvent* e) {
    // The editors' runs and the windows' loads that let events run sit on the stack of the windows
    // cierraModulos destroys: each editor is closed first, and the windows go only once every run
    // and every load has come back.
    if (TMForm::hayCorridas() || TMForm::hayOcupadas()) {
        // Refused even when every editor agrees, as their loops are still on the stack; the timer
        // repeats the close later. If the user keeps one, the timer is not started and the program
        // goes on.
        e->ignore();
        if (cierraEditores())
            m_salidaPendiente.start();
        return;
    }
    QMainWindow::closeEvent(e);
    // The base class may refuse the close, and the module windows must survive that.
    if (e->isAccepted())
        cierraModulos();
}

void TfMain::registraEvento() {
    SIBfibEvent = std::make_unique<fb::EventListener>(c.fbDatabase, QStringList{QStringLiteral("VentaKVO")});
    try {
        SIBfibEvent->start(); // the handler takes no action
    } catch (const fb::Error&) {
        // A listener that cannot start is dropped, and the login still succeeds without it.
        SIBfibEvent.reset();
    }
}

// ---- login ----

void TfMain::abreActualizacion() { AbreActualizacionDB(c, this); }

bool TfMain::Acceso() {
    QString userid;
    {
        // The scope destroys the dialog before the checks start; only the user name is carried out
        // of it.
        TfConecta dlg(c, this);
        dlg.setWindowTitle(TituloProducto());
        if (dlg.exec() != QDialog::Accepted) {
            if (dlg.erpIncompatible())
                MsgBox(dlg.verificacionLogin().mensaje, dlg.verificacionLogin().titulo, mb::IconInformation);
            return false;
        }
        userid = dlg.userid;
    }
    GlobalClavePers = userid.toUpper();
    try {
        if (!EsAdministrador(GlobalClavePers)) {
            bBaseDatos->setEnabled(false);
            // All words are set to 0 first and loaded only after the schema check passes, so a
            // refused login leaves no permissions behind.
            FijaAccesos(0);
            c.TStart();
            const Verificacion v = Compatibilidad(c).VerificaDB(true);
            if (!v.ok) {
                // A schema that merely needs an upgrade gets its own text, because only an
                // administrator can run the upgrade.
                if (v.terminar())
                    MsgBox(v.mensaje, v.titulo, mb::IconInformation);
                else
                    MsgBox(QStringLiteral("Es necesario actualizar la base de datos, para eso necesita entrar al "
                                          "sistema con el usuario SYSDBA"),
                           TituloAviso, mb::IconInformation);
                return false;
            }
            CargaAccesos(c, GlobalClavePers);
        } else {
            CargaAccesos(c, GlobalClavePers);
            bBaseDatos->setEnabled(true);
            // An outdated schema does not end an administrator's login: the upgrade window opens,
            // and the login goes on whatever its outcome. Only a result that demands termination
            // stops it.
            const Verificacion v = Compatibilidad(c).VerificaDB(false);
            if (v.terminar()) {
                MsgBox(v.mensaje, v.titulo, mb::IconInformation);
                return false;
            }
            if (!v.ok) {
                // what the schema needs first, then the window (which itself refuses a newer schema)
                MsgBox(v.mensaje, v.titulo, mb::IconInformation);
                abreActualizacion();
            }
        }
        // The upgrade window commits the company transaction, so one is started here before the
        // session goes on.
        c.TStart();
        NomEmp = NombreEmpresa(c);
        // PanelPaint draws NomEmp, so the panel must be repainted once the name is known.
        pParent->update();
    } catch (const std::exception& e) {
        Error(e);
        return false;
    }
    // Word 0 belongs to the About action. It is set after the loading, which could overwrite it,
    // and before aplicaAccesos reads it.
    Accesos[0] = 1;
    aplicaAccesos();
    // Filled only once the checks have passed, so usuarioSesion() is empty until a first login
    // succeeds.
    Usuario = GlobalClavePers;
    registraEvento();
    return true;
}
