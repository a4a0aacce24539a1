#include "tmform.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDateEdit>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>

TMForm::TMForm(QWidget* parent) : QWidget(parent) {
    DestroyOnce = true;
    if (QScreen* s = QGuiApplication::primaryScreen())
        if (width() > s->geometry().width())
            resize(s->geometry().width(), height());
    // not a child: a menu bar filters its window's events, and module windows change window
    MainMenu = new QMenuBar(nullptr);
    AllowResize = true;
    FiltroIndex = -1;
    AllowF10 = true;
    ToolButton = nullptr;
    CloseAllowed = false;
    Editing = false;
    setAttribute(Qt::WA_DeleteOnClose);
    // module windows lie on top of each other in the client panel: none shows through another
    setAutoFillBackground(true);
}

namespace {
QList<QPointer<TMForm>>& corriendo() {
    static QList<QPointer<TMForm>> l;
    return l;
}
} // namespace

TMForm::~TMForm() {
    // a run still on the stack comes back without touching this window
    if (m_loop) m_loop->quit();
    delete MainMenu;
}

QList<TMForm*> TMForm::modales() {
    QList<TMForm*> r;
    // a run whose window has closed is only waiting to come back
    for (const QPointer<TMForm>& f : corriendo())
        if (f && f->m_loop && !f->m_terminada) r << f.data();
    return r;
}

bool TMForm::hayCorridas() {
    for (const QPointer<TMForm>& f : corriendo())
        if (f && f->m_loop) return true;
    return false;
}

namespace {
int g_ocupadas = 0;
} // namespace

TMForm::Ocupada::Ocupada() { ++g_ocupadas; }
TMForm::Ocupada::~Ocupada() { --g_ocupadas; }

bool TMForm::hayOcupadas() { return g_ocupadas > 0; }

int TMForm::ShowModal() {
    ModalResult = 0;
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlag(Qt::Window, true);
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QPointer<TMForm> yo(this);
    QEventLoop loop;
    m_loop = &loop;
    m_terminada = false;
    corriendo().append(yo);
    loop.exec(QEventLoop::DialogExec);
    corriendo().removeAll(yo);
    corriendo().removeAll(QPointer<TMForm>());
    if (!yo) return 0;
    m_loop = nullptr;
    hide();
    return ModalResult;
}

bool TMForm::cierraParaSalir(Salida s) {
    QPointer<TMForm> yo(this);
    m_salida = s;
    if (s == Salida::Pregunta) {
        // the question is asked over the window it is about, also when the picker hid it
        show();
        raise();
        activateWindow();
    }
    const bool cerrada = close();
    if (yo) m_salida = Salida::Ninguna;
    return cerrada;
}

void TMForm::Termina(int resultado) {
    ModalResult = resultado;
    close();
}

void TMForm::DoIt(const QString&) {}

void TMForm::DoFiltroChange(int) {}

void TMForm::inicializaFechas(const QDate& hoy) {
    const QDate primero(hoy.year(), hoy.month(), 1);
    const QDate ultimo(hoy.year(), hoy.month(), hoy.daysInMonth());
    for (QDateEdit* d : findChildren<QDateEdit*>()) {
        const int tag = d->property("tag").toInt();
        d->setDate(tag == 1 ? primero : tag == 2 ? ultimo : hoy);
    }
    m_fechasListas = true;
}

void TMForm::showEvent(QShowEvent* e) {
    // the subclass builds its pickers after this constructor: set them on the first show
    if (!m_fechasListas)
        inicializaFechas(QDate::currentDate());
    QWidget::showEvent(e);
    if (!m_mostrada) {
        m_mostrada = true;
        primeraVez();
    }
}

void TMForm::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && ToolButton)
        ToolButton->setDown(true);
    QWidget::changeEvent(e);
}

void TMForm::keyReleaseEvent(QKeyEvent* e) {
    ultimaTecla = e;
    QWidget::keyReleaseEvent(e);
    int tag = 255;
    if (e->key() >= Qt::Key_F5 && e->key() <= Qt::Key_F12)
        tag = -(5 + (e->key() - Qt::Key_F5));
    if (tag == 255)
        return; // only F5 to F12 click buttons
    for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
        const QVariant t = b->property("tag");
        if (t.isValid() && t.toInt() == tag && b->isEnabled())
            b->click();
    }
}

void TMForm::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    if (!e->isAccepted())
        return;
    if (m_loop) {
        m_terminada = true;
        m_loop->quit();
    }
    Q_EMIT cerrada(this);
}
