/*
 * Shows messages, service answers and caught failures to the user, and lets one installed handler
 * take the place of the modal boxes. MuestraResultado, MuestraFallo, MuestraError and the Error
 * overloads end in MsgBox or MensajePlano, which ask the handler first and build a real box when
 * it is empty. AvisoSinFoco reuses a single frame kept in static pointers. The handler receives
 * the text before its line breaks are converted. A box holds its caller until it is answered; the
 * notice returns at once.
 */
#include "mensajes.h"

#include "base/comun.h"
#include "base/conexiones.h"
#include "base/resultado.h"
#include "base/global.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

namespace {

// A function-local static is built on first use, so the handler can be set even from a static
// initialiser elsewhere.
ManejadorMensajes& manejador() {
    static ManejadorMensajes m;
    return m;
}

QString conSaltos(const QString& t) {
    // a lone carriage return is the line separator of the messages
    QString s = t;
    // The pair goes first: the other way round, "\r\n" would turn into two line breaks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// Override cursors stack and each restore pops one, so the loop runs until none is left; a single
// call could leave an outer busy cursor over the box.
void restauraCursor() {
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

} // namespace

void setManejadorMensajes(ManejadorMensajes m) { manejador() = std::move(m); }

int MsgBox(const QString& Nota, const QString& Titulo, int flags) {
    restauraCursor();
    if (manejador())
        return manejador()(MensajeMostrado{Nota, Titulo, flags, false});
    QMessageBox box;
    box.setWindowTitle(Titulo);
    box.setText(conSaltos(Nota));
    box.setWindowModality(Qt::ApplicationModal);
    // The icon sits in bits 4 to 7 of flags and the buttons in bits 0 to 3, so each part is masked
    // before it is compared; an unmatched icon value leaves the box without one.
    switch (flags & 0xF0) {
    case mb::IconError:
        box.setIcon(QMessageBox::Critical);
        break;
    case mb::IconQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case mb::IconWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case mb::IconInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    if ((flags & 0x0F) == mb::YesNo) {
        QPushButton* si = box.addButton(QStringLiteral("&Sí"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
        box.setDefaultButton((flags & mb::DefButton2) ? no : si);
        // Escape and the title bar's close button then count as No, so leaving the box without
        // choosing does not answer yes.
        box.setEscapeButton(static_cast<QAbstractButton*>(no));
        box.exec();
        return box.clickedButton() == static_cast<QAbstractButton*>(si) ? mb::IdYes : mb::IdNo;
    }
    // Any other button value gets this single button, and the answer is IdOk however the box is
    // closed.
    box.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
    box.exec();
    return mb::IdOk;
}

void MensajePlano(const QString& texto) {
    if (manejador()) {
        manejador()(MensajeMostrado{texto, QString(), 0, true});
        return;
    }
    QMessageBox box;
    box.setWindowTitle(QGuiApplication::applicationDisplayName());
    box.setText(conSaltos(texto));
    box.setIcon(QMessageBox::NoIcon);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // The size must be settled first, because the move below centres the box from its own
    // rectangle.
    box.adjustSize();
    if (QScreen* s = QGuiApplication::primaryScreen())
        box.move(s->availableGeometry().center() - box.rect().center());
    box.exec();
}

int MuestraResultado(const ResultadoServicio& r) {
    if (r.texto.isEmpty()) return mb::IdOk;
    if (r.plano) {
        MensajePlano(r.texto);
        return mb::IdOk;
    }
    return MsgBox(r.texto, r.titulo.isEmpty() ? TituloAviso : r.titulo, r.flags);
}

void MuestraFallo(const std::exception& e) {
    const MensajeFallo m = MensajeDeFallo(e);
    MsgBox(m.texto, m.titulo, mb::IconError);
}

void MuestraFallo(const std::exception& e, const QString& titulo) {
    MsgBox(MensajeDeFallo(e).texto, titulo, mb::IconError);
}

void MuestraError(const std::exception& e) {
    QString texto;
    // A database error gives its own text; what() of any other exception is bytes, read here in
    // the local 8-bit encoding.
    if (auto fe = dynamic_cast<const fb::Error*>(&e))
        texto = fe->text();
    else
        texto = QString::fromLocal8Bit(e.what());
    MsgBox(texto, QStringLiteral("Error"), mb::IconError);
}

void AvisoSinFoco(const QString& texto, QWidget* junto) {
    // the test hook sees it too; the notice itself never blocks, so it is shown all the same
    if (manejador()) manejador()(MensajeMostrado{texto, QString(), 0, true});
    // a tool tip's window: never activated, never blocked by a modal window, so it can be read and
    // closed while an editor runs modally and the scanner's keys go on reaching it
    static QPointer<QFrame> aviso;
    // Closing deletes the frame and the label inside it, which nulls both pointers; the next
    // notice then builds a new frame.
    static QPointer<QLabel> etiqueta;
    if (!aviso) {
        aviso = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        aviso->setObjectName(QStringLiteral("avisoSinFoco"));
        aviso->setAttribute(Qt::WA_ShowWithoutActivating);
        aviso->setAttribute(Qt::WA_DeleteOnClose);
        aviso->setFocusPolicy(Qt::NoFocus);
        aviso->setFrameShape(QFrame::Box);
        aviso->setStyleSheet(QStringLiteral("QFrame#avisoSinFoco { background: #fff4c2; border: 1px solid #b58900; }"));
        auto* h = new QHBoxLayout(aviso);
        h->setContentsMargins(10, 6, 6, 6);
        etiqueta = new QLabel(aviso);
        etiqueta->setWordWrap(true);
        etiqueta->setTextInteractionFlags(Qt::NoTextInteraction);
        etiqueta->setMinimumWidth(360);
        auto* cerrar = new QToolButton(aviso);
        cerrar->setText(QStringLiteral("Cerrar"));
        cerrar->setFocusPolicy(Qt::NoFocus);
        QObject::connect(cerrar, &QToolButton::clicked, aviso.data(), &QWidget::close);
        h->addWidget(etiqueta, 1);
        h->addWidget(cerrar, 0, Qt::AlignTop);
    }
    // Text already in the label belongs to a notice still up: with "A" shown, a new "B" gives "A",
    // a line break and "B".
    const QString antes = etiqueta->text();
    etiqueta->setText(antes.isEmpty() ? conSaltos(texto) : antes + QLatin1Char('\n') + conSaltos(texto));
    aviso->adjustSize();
    QRect zona;
    if (junto)
        zona = junto->window()->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        zona = s->availableGeometry();
    // Eight pixels in from the lower right corner: for a 1000 by 800 window at 0,0 and a 400 by 50
    // notice, x is 999 - 400 - 8 = 591 and y is 799 - 50 - 8 = 741. It needs the size adjusted
    // above.
    aviso->move(zona.right() - aviso->width() - 8, zona.bottom() - aviso->height() - 8);
    aviso->show();
    aviso->raise();
}

void Error(const std::exception& e) {
    if (Conexiones* c = conexionesGlobales()) {
        try {
            // Done before the box opens, so the transaction does not wait for the user to read it;
            // a failing rollback is swallowed so that the original failure is the one shown.
            c->TRollback();
        } catch (const std::exception&) {
        }
    }
    MuestraError(e);
}

void Error(const QString& EMsg, const QString& opcion) {
    // The comparison is exact, case included: "aviso" shows nothing.
    if (opcion == QLatin1String("Aviso"))
        MsgBox(EMsg, QStringLiteral("Aviso"), mb::IconInformation);
    else if (opcion == QLatin1String("Error"))
        MsgBox(QStringLiteral("Error: ") + EMsg, QStringLiteral("Error"), mb::IconError);
    else if (opcion == QLatin1String("Ex"))
        MsgBox(QStringLiteral("Aviso: ") + EMsg, QStringLiteral("No se puede realizar la operación"),
               mb::IconWarning);
}
