/*
 * Shows a finished report one page at a time in a scrollable viewer and prints it from the dialog
 * around that viewer. VisorReporte keeps the page number and the zoom setting and works out the
 * scale from them and the window size whenever it is needed; its two signals make the dialog
 * refresh its boxes, buttons and status line through muestraPagina. TfPreview turns toolbar
 * actions into calls on the viewer. While printing it raises m_ocupado and lets events run between
 * pages, so that Cancela can raise m_cancelado, and it closes as accepted only when the job went
 * through.
 */
#include "tfpreview.h"

#include "comun/marco_barra.h"
#include "comun/mensajes.h"
#include "comun/servidor_impresion.h"
#include "report/documento.h"
#include "report/flujo.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr int Margen = 12; // grey border around the page, in pixels

} // namespace

// ---------------------------------------------------------------- VisorReporte

VisorReporte::VisorReporte(QWidget* parent) : QAbstractScrollArea(parent) {
    // Focus by click or Tab is what brings the page keys to keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole viewport itself.
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// Starts on page 1, or on 0 when the document is null or has no pages. Only the pointer is kept,
// so the document must outlive its use here. Both signals go out last, when page and scroll bars
// already agree.
void VisorReporte::setDocumento(const rpt::Documento* doc) {
    m_doc = doc;
    m_pagina = paginas() > 0 ? 1 : 0;
    actualizaBarras();
    viewport()->update();
    Q_EMIT paginaCambiada();
    Q_EMIT zoomCambiado();
}

int VisorReporte::paginas() const {
    return m_doc ? m_doc->paginas() : 0;
}

// With 12 pages, 0 leads to page 1 and 13 to page 12, so callers may pass the current page plus or
// minus one without checking the ends.
void VisorReporte::irA(int pagina) {
    const int n = paginas();
    if (n == 0) return;
    pagina = std::clamp(pagina, 1, n);
    if (pagina != m_pagina) {
        // Must be read before m_pagina changes, since papelPagina answers for the current page.
        const QSizeF antes = papelPagina();
        m_pagina = pagina;
        // A new page opens at its top; the horizontal position is kept.
        verticalScrollBar()->setValue(0);
        if (papelPagina() != antes) {
            actualizaBarras();
            // On another paper size a fitted zoom amounts to another percentage; a fixed
            // percentage stays the same number.
            if (m_ajuste != Ajuste::Porcentaje) Q_EMIT zoomCambiado();
        }
        viewport()->update();
    }
    // the boxes show the page again even when it did not change (a typed number out of range)
    Q_EMIT paginaCambiada();
}

void VisorReporte::setAjuste(Ajuste a) {
    m_ajuste = a;
    actualizaBarras();
    viewport()->update();
    Q_EMIT zoomCambiado();
}

// Clamps first, so 5 becomes 10 and 1500 becomes 999, then leaves the refresh and the signal to
// setAjuste.
void VisorReporte::setPorcentaje(int porcentaje) {
    m_porcentaje = std::clamp(porcentaje, ZoomMinimo, ZoomMaximo);
    setAjuste(Ajuste::Porcentaje);
}

// An inch is 25400 thousandths of a millimetre. At 96 dpi and 100 % the scale is 96 / 25400, about
// 0.00378 pixels per unit, which makes a page 210000 units wide about 794 pixels wide.
double VisorReporte::escalaPorcentaje(double porcentaje) const {
    return logicalDpiX() / 25400.0 * porcentaje / 100.0;
}

double VisorReporte::escala() const {
    const QSizeF papel = papelPagina();
    // Guards the divisions below against a paper without width or height.
    if (papel.isEmpty()) return escalaPorcentaje(m_porcentaje);
    // The size the viewport would have with no scroll bars. The current viewport size would make
    // the scale depend on bars whose presence depends on the scale.
    const QSize area = maximumViewportSize();
    // The floor of 1 keeps the scale above zero when the window is smaller than the two margins.
    const double ancho = std::max(1, area.width() - 2 * Margen);
    const double alto = std::max(1, area.height() - 2 * Margen);
    switch (m_ajuste) {
    case Ajuste::PaginaCompleta:
        // The smaller ratio makes both dimensions fit.
        return std::min(ancho / papel.width(), alto / papel.height());
    case Ajuste::AnchoPagina: {
        // Tried first as if no vertical bar were needed. With 800 x 600 pixels free and a page of
        // 210000 x 297000, the height would be about 1131 pixels, so a bar is needed; if it is 16
        // pixels wide, the result is 784 / 210000.
        const double s = ancho / papel.width();
        if (papel.height() * s <= alto) return s;
        // the vertical scroll bar takes its share of the width
        const int barra = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        return std::max(1.0, ancho - barra) / papel.width();
    }
    case Ajuste::Porcentaje:
        break;
    }
    return escalaPorcentaje(m_porcentaje);
}

// For a fitted page this is the current scale divided by the scale of 1 %. At 96 dpi, 800 pixels
// for 210000 units gives 100.8, shown as 101. This value is not clamped to ZoomMinimo..ZoomMaximo.
int VisorReporte::porcentaje() const {
    if (m_ajuste == Ajuste::Porcentaje) return m_porcentaje;
    return int(std::lround(escala() / escalaPorcentaje(1)));
}

// A section may have a paper of its own: each page shows on its own.
QSizeF VisorReporte::papelPagina() const {
    if (!m_doc) return {};
    // m_pagina counts from 1, the document's pages from 0. With no current page the document's
    // general size is used.
    return m_pagina >= 1 ? m_doc->tamano(m_pagina - 1) : m_doc->tamano();
}

QSize VisorReporte::tamanoPagina() const {
    if (!m_doc) return {};
    const double s = escala();
    const QSizeF papel = papelPagina();
    return QSize(int(std::lround(papel.width() * s)), int(std::lround(papel.height() * s)));
}

// Each range is the part of the page, with its margins, that does not fit. A page 1000 pixels wide
// in a viewport of 800 gives 1000 + 24 - 800 = 224; a page that fits gives 0, and its bar hides.
void VisorReporte::actualizaBarras() {
    const QSize pagina = tamanoPagina();
    const QSize vista = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, pagina.width() + 2 * Margen - vista.width()));
    verticalScrollBar()->setRange(0, std::max(0, pagina.height() + 2 * Margen - vista.height()));
    horizontalScrollBar()->setPageStep(vista.width());
    verticalScrollBar()->setPageStep(vista.height());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
}

void VisorReporte::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), QColor(128, 128, 128));
    if (!m_doc || m_pagina < 1) return;
    const QSize pagina = tamanoPagina();
    const QSize vista = viewport()->size();
    // A page that fits with its margins is centred; otherwise the scroll bar shifts it. In a
    // viewport 800 wide, a page of 1000 starts at 12 with the bar at 0, and at -212 with the bar
    // at 224, where its right edge is at 788 and the margin shows again.
    const int x = pagina.width() + 2 * Margen <= vista.width() ? (vista.width() - pagina.width()) / 2
                                                               : Margen - horizontalScrollBar()->value();
    const int y = pagina.height() + 2 * Margen <= vista.height() ? (vista.height() - pagina.height()) / 2
                                                                 : Margen - verticalScrollBar()->value();
    const QRect hoja(x, y, pagina.width(), pagina.height());
    // The shadow goes first, so the white sheet covers all but a strip of 4 pixels at the right
    // and the bottom.
    p.fillRect(hoja.translated(4, 4), QColor(64, 64, 64));
    p.fillRect(hoja, Qt::white);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Set while coordinates are still pixels; it keeps report content that overruns the paper off
    // the grey border.
    p.setClipRect(hoja);
    // The move comes before the scaling because x and y are pixels. After both, pinta can draw in
    // thousandths of a millimetre from the page's corner.
    p.translate(x, y);
    const double s = escala();
    p.scale(s, s);
    m_doc->pinta(p, m_pagina - 1);
}

void VisorReporte::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    actualizaBarras();
    // A fitted zoom follows the window size, so its percentage has to be shown anew; a fixed one
    // does not change.
    if (m_ajuste != Ajuste::Porcentaje) Q_EMIT zoomCambiado();
}

// Page Up and Page Down change the page instead of scrolling. Home and End do so only with Ctrl;
// without it they go to the base class like the other keys.
void VisorReporte::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_PageDown:
        irA(m_pagina + 1);
        return;
    case Qt::Key_PageUp:
        irA(m_pagina - 1);
        return;
    case Qt::Key_Home:
        if (e->modifiers() & Qt::ControlModifier) {
            irA(1);
            return;
        }
        break;
    case Qt::Key_End:
        if (e->modifiers() & Qt::ControlModifier) {
            irA(paginas());
            return;
        }
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

// ---------------------------------------------------------------- TfPreview

namespace {

QToolButton* boton(QToolBar* barra, const QString& texto, const QIcon& icono = QIcon(),
                   bool soloIcono = false) {
    auto* b = new QToolButton(barra);
    b->setText(texto);
    b->setToolTip(texto);
    b->setAutoRaise(true);
    // A click leaves the focus where it was, so the viewer goes on receiving the page keys.
    b->setFocusPolicy(Qt::NoFocus);
    // An icon can be null, for instance when the desktop theme has no such name; the button then
    // shows its text.
    if (icono.isNull())
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    else {
        b->setIcon(icono);
        b->setToolButtonStyle(soloIcono ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    }
    barra->addWidget(b);
    return b;
}

QIcon icono(QToolBar* barra, QStyle::StandardPixmap cual) {
    return barra->style()->standardIcon(cual, nullptr, barra);
}

} // namespace

TfPreview::TfPreview(const rpt::Documento& doc, QPrinter& impresora, const QString& documento,
                     QWidget* parent, const QStringList& omitidos)
    : QDialog(parent), m_doc(doc), m_impresora(impresora), m_documento(documento) {
    setWindowTitle(QStringLiteral("Vista previa"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(900, 700);

    Barra = new QToolBar(this);
    Barra->setFocusPolicy(Qt::ClickFocus);
    Barra->setIconSize(QSize(16, 16));
    bImprimir = boton(Barra, QStringLiteral("Imprimir"), QIcon::fromTheme(QStringLiteral("document-print")));
    Barra->addSeparator();
    bPaginaCompleta = boton(Barra, QStringLiteral("Whole Page"));
    bAnchoPagina = boton(Barra, QStringLiteral("Page Width"));
    bCien = boton(Barra, QStringLiteral("100 %"));
    GrupoZoom = new QButtonGroup(this);
    GrupoZoom->setExclusive(true);
    // The group's size before each insertion serves as the id, giving 0, 1 and 2 in this order.
    // zoomBoton relies on these numbers, so a change of order must be made there too.
    for (QToolButton* b : {bPaginaCompleta, bAnchoPagina, bCien}) {
        b->setCheckable(true);
        GrupoZoom->addButton(b, GrupoZoom->buttons().size());
    }
    // Matches the viewer's initial setting, PaginaCompleta.
    bPaginaCompleta->setChecked(true);
    Barra->addSeparator();
    // the page buttons show their icons; their names are the tips
    bPrimera = boton(Barra, QStringLiteral("First Page"), icono(Barra, QStyle::SP_MediaSkipBackward), true);
    bAnterior = boton(Barra, QStringLiteral("Prior Page"), icono(Barra, QStyle::SP_MediaSeekBackward), true);
    bSiguiente = boton(Barra, QStringLiteral("Next Page"), icono(Barra, QStyle::SP_MediaSeekForward), true);
    bUltima = boton(Barra, QStringLiteral("Last Page"), icono(Barra, QStyle::SP_MediaSkipForward), true);
    Barra->addSeparator();

    vZoom = new QLineEdit(Barra);
    vZoom->setInputMask(QStringLiteral("000 %"));
    vZoom->setAlignment(Qt::AlignRight);
    vZoom->setToolTip(QStringLiteral("Zoom"));
    vZoom->setFixedWidth(vZoom->fontMetrics().horizontalAdvance(QStringLiteral("0000 %")) + 16);
    Barra->addWidget(vZoom);
    Barra->addSeparator();
    vPagina = new QLineEdit(Barra);
    vPagina->setInputMask(QStringLiteral("00000"));
    vPagina->setAlignment(Qt::AlignRight);
    vPagina->setToolTip(QStringLiteral("Página"));
    vPagina->setFixedWidth(vPagina->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    Barra->addWidget(vPagina);

    // An expanding blank that pushes "Cancelar" to the right end of the bar.
    auto* espacio = new QWidget(Barra);
    espacio->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    Barra->addWidget(espacio);
    bCancelar = boton(Barra, QStringLiteral("Cancelar"), icono(Barra, QStyle::SP_DialogCancelButton));
    bCancelar->setEnabled(false);

    AvisoOmitidos = new QLabel(this);
    AvisoOmitidos->setObjectName(QStringLiteral("AvisoOmitidos"));
    AvisoOmitidos->setWordWrap(true);
    AvisoOmitidos->setMargin(6);
    AvisoOmitidos->setStyleSheet(
        QStringLiteral("QLabel#AvisoOmitidos { background: #FFF4C2; color: #5C4400; border-bottom: 1px solid #D9B84A; }"));
    AvisoOmitidos->setText(QStringLiteral("La forma tiene elementos que no se imprimirán: ") +
                           omitidos.join(QStringLiteral(", ")) + QLatin1Char('.'));
    AvisoOmitidos->setVisible(!omitidos.isEmpty());

    Visor = new VisorReporte(this);
    Estado = new QStatusBar(this);
    Estado->setSizeGripEnabled(false);

    auto* cuerpo = new QWidget(this);
    auto* capaCuerpo = new QVBoxLayout(cuerpo);
    capaCuerpo->setContentsMargins(0, 0, 0, 0);
    capaCuerpo->setSpacing(0);
    capaCuerpo->addWidget(AvisoOmitidos);
    capaCuerpo->addWidget(Visor, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // the page box and "Cancelar" stay reachable on a narrow preview
    layout->addWidget(marcoDeBarra(Barra, cuerpo, this), 1);
    layout->addWidget(Estado);

    connect(bImprimir, &QToolButton::clicked, this, [this] { Imprime(); });
    connect(GrupoZoom, &QButtonGroup::idClicked, this, &TfPreview::zoomBoton);
    connect(bPrimera, &QToolButton::clicked, this, [this] { Visor->irA(1); });
    connect(bAnterior, &QToolButton::clicked, this, [this] { Visor->irA(Visor->pagina() - 1); });
    connect(bSiguiente, &QToolButton::clicked, this, [this] { Visor->irA(Visor->pagina() + 1); });
    connect(bUltima, &QToolButton::clicked, this, [this] { Visor->irA(Visor->paginas()); });
    connect(vZoom, &QLineEdit::returnPressed, this, &TfPreview::vZoomEnter);
    connect(vPagina, &QLineEdit::returnPressed, this, &TfPreview::vPaginaEnter);
    connect(bCancelar, &QToolButton::clicked, this, &TfPreview::Cancela);
    connect(Visor, &VisorReporte::paginaCambiada, this, &TfPreview::muestraPagina);
    connect(Visor, &VisorReporte::zoomCambiado, this, &TfPreview::muestraPagina);

    // Comes after the connections: the signals it emits fill the page box, the zoom box and the
    // status line for the first time.
    Visor->setDocumento(&m_doc);
    Visor->setFocus();
}

// Ids are those given in the constructor: 0 whole page, 1 page width, 2 for 100 %.
void TfPreview::zoomBoton(int id) {
    if (id == 2)
        Visor->setPorcentaje(100);
    else
        Visor->setAjuste(id == 0 ? VisorReporte::Ajuste::PaginaCompleta : VisorReporte::Ajuste::AnchoPagina);
    Barra->setFocus();
}

void TfPreview::vZoomEnter() {
    bool ok = false;
    // The input mask puts a blank and a percent sign into the text, so "150 %" is reduced to
    // "150". An empty box leaves nothing to convert and falls back to 100.
    const QString digitos = vZoom->text().remove(QRegularExpression(QStringLiteral("[^0-9]")));
    int porcentaje = digitos.toInt(&ok);
    if (!ok) porcentaje = 100;
    // none of the three buttons describes a typed zoom
    GrupoZoom->setExclusive(false);
    for (QAbstractButton* b : GrupoZoom->buttons())
        b->setChecked(false);
    GrupoZoom->setExclusive(true);
    Visor->setPorcentaje(porcentaje);
    muestraPagina();
}

// A number outside the document is corrected by irA, whose signal rewrites the box. Text that is
// no number only brings the current page back into the box.
void TfPreview::vPaginaEnter() {
    bool ok = false;
    const int pagina = vPagina->text().trimmed().toInt(&ok);
    if (ok)
        Visor->irA(pagina);
    else
        muestraPagina();
}

// Refreshes everything that depends on page or zoom, which is why both viewer signals lead here.
// Without pages both numbers are 0 and the four page buttons are disabled.
void TfPreview::muestraPagina() {
    const int pagina = Visor->pagina();
    const int paginas = Visor->paginas();
    vPagina->setText(QString::number(pagina));
    vZoom->setText(QString::number(Visor->porcentaje()));
    bPrimera->setEnabled(pagina > 1);
    bAnterior->setEnabled(pagina > 1);
    bSiguiente->setEnabled(pagina < paginas);
    bUltima->setEnabled(pagina < paginas);
    // During printing the status line belongs to the progress text, even if the user turns pages
    // meanwhile.
    if (!m_ocupado) ponEstado(QStringLiteral("Página %1 de %2").arg(pagina).arg(paginas));
}

void TfPreview::ponEstado(const QString& texto) {
    Estado->showMessage(texto);
}

// Only the two boxes are disabled while printing. "Imprimir" still takes clicks, and the check at
// the start of Imprime turns them away.
void TfPreview::setOcupado(bool ocupado) {
    m_ocupado = ocupado;
    vZoom->setEnabled(!ocupado);
    vPagina->setEnabled(!ocupado);
    bCancelar->setEnabled(ocupado);
    for (QWidget* w : {static_cast<QWidget*>(Barra), static_cast<QWidget*>(Visor), Visor->viewport(),
                       static_cast<QWidget*>(Estado)}) {
        if (ocupado)
            w->setCursor(Qt::WaitCursor);
        else
            w->unsetCursor();
    }
    // "Cancelar" sits in the bar and would inherit its wait cursor; the arrow shows that it can be
    // clicked.
    if (ocupado)
        bCancelar->setCursor(Qt::ArrowCursor);
    else
        bCancelar->unsetCursor();
    // the new shape shows at once, without waiting for the mouse to move
    QCursor::setPos(QCursor::pos());
}

// Runs the job on the calling thread and returns when it has ended. Callers may only count on the
// window closing when the answer is true.
bool TfPreview::Imprime() {
    if (m_ocupado) return false;
    // Clears the request left by an earlier cancelled run, which would otherwise stop this one at
    // its first page.
    m_cancelado = false;
    setOcupado(true);
    if (ModosDuplex) m_doc.aplicaCopias(m_impresora, *ModosDuplex);
    else m_doc.aplicaCopias(m_impresora);
    const int paginas = m_doc.paginas();
    bool impreso = false;
    QString error;
    // Exceptions become text here so that setOcupado(false) runs on every outcome; otherwise the
    // window would stay busy and refuse to close.
    try {
        impreso = m_doc.imprime(m_impresora, m_documento, [this, paginas](int i) {
            ponEstado(QStringLiteral("Imprimiendo página %1 de %2").arg(i + 1).arg(paginas));
            // Lets clicks, Escape and repaints through between pages. This is where Cancela can
            // run, and the value returned next carries its request to the job.
            QCoreApplication::processEvents();
            return !m_cancelado;
        }, envioAparte());
    } catch (const rpt::ErrorReporte& e) {
        error = e.texto();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    setOcupado(false);
    // The error is tested before impreso because impreso is false in that case too. The message
    // box opens only after the busy state has ended.
    if (!error.isEmpty()) {
        muestraPagina();
        MsgBox(error, QStringLiteral("Error"), mb::IconError);
        return false;
    }
    // No error and no success is taken as a cancelled job; the window stays open for another try.
    if (!impreso) {
        ponEstado(QStringLiteral("Impresión cancelada"));
        return false;
    }
    accept();
    return true;
}

// Only leaves a request, which the page callback in Imprime picks up. With no job running it does
// nothing.
void TfPreview::Cancela() {
    if (m_ocupado) m_cancelado = true;
}

bool TfPreview::event(QEvent* e) {
    // Maximizes once, on the first activation; m_activada keeps later activations from undoing a
    // size the user chose. The short timer moves the change out of this event's handling, and
    // having the dialog as its context drops the call if the dialog is destroyed first.
    if (e->type() == QEvent::WindowActivate && !m_activada) {
        m_activada = true;
        QTimer::singleShot(50, this, [this] { showMaximized(); });
    }
    return QDialog::event(e);
}

// While a job runs, Imprime is still on the call stack and uses this window, so the close is
// refused and only the cancellation is requested.
void TfPreview::closeEvent(QCloseEvent* e) {
    if (m_ocupado) {
        // closing while printing stops the job and leaves the window open
        Cancela();
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// QDialog answers Escape by rejecting the dialog, so during a job the key must be caught here.
// Otherwise Escape closes the preview as usual.
void TfPreview::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && m_ocupado) {
        Cancela();
        return;
    }
    QDialog::keyPressEvent(e);
}
