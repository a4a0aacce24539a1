/*
 * Holds a laid-out report as pages of drawing elements and sends them to painters, PDF files,
 * images and printers. Coordinates are thousandths of a millimetre; pinta() draws in them
 * unscaled, and its callers set the scale when they need device dots. Printing splits the pages
 * into jobs with trabajos() and feeds each run to imprimePaginas(). A named native printer gets
 * each job as a finished PDF through the queue, while other outputs are drawn straight onto the
 * QPrinter. Elements refer to fonts and images by index, so those lists must stay in step with the
 * pages.
 */
#include "documento.h"

#include "flujo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QScopeGuard>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cups/cups.h>

namespace rpt {

namespace {

// QPageSize describes paper upright, so the short side goes in as the width and the orientation
// carries the turn: 297000 x 210000 becomes 210 x 297 mm in landscape. The fuzzy match lets sizes
// that are slightly off still be taken as a standard paper.
QPageLayout distribucionDe(const QSizeF& tamano) {
    const double corto = std::min(tamano.width(), tamano.height()) / 1000.0;
    const double largo = std::max(tamano.width(), tamano.height()) / 1000.0;
    const QPageSize papel(QSizeF(corto, largo), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    return QPageLayout(papel, tamano.width() > tamano.height() ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

} // namespace

QPageLayout Documento::distribucion() const {
    return distribucionDe(m_tamano);
}

// A page whose own size is empty uses the document's paper. An index out of range throws.
QSizeF Documento::tamano(int i) const {
    const QSizeF& propio = m_paginas.at(size_t(i)).tamano;
    return propio.isEmpty() ? m_tamano : propio;
}

QPageLayout Documento::distribucion(int i) const {
    return distribucionDe(tamano(i));
}

// Half-open page ranges, one for each run of neighbouring pages with the same trabajo. Values 1,
// 1, 2, 1 give [0,2), [2,3) and [3,4): a value that returns later starts a new job.
std::vector<std::pair<int, int>> Documento::trabajos() const {
    std::vector<std::pair<int, int>> r;
    for (int i = 0; i < paginas(); ++i) {
        if (r.empty() || m_paginas[size_t(i)].trabajo != m_paginas[size_t(i - 1)].trabajo)
            r.push_back({i, i + 1});
        else
            r.back().second = i + 1;
    }
    return r;
}

void Documento::pinta(QPainter& p, int i) const {
    const Pagina& pg = m_paginas.at(size_t(i));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Font and text pen are set again only when they change, as long runs of text share them. -1
    // matches no font index, so the first text sets its font.
    int fuente = -1;
    bool plumaDeTexto = false;
    QRgb color = 0;
    auto preparaTexto = [&](const Elemento& e) {
        if (e.fuente != fuente) {
            p.setFont(m_fuentes.at(size_t(e.fuente)));
            fuente = e.fuente;
        }
        if (!plumaDeTexto || e.color != color) {
            p.setPen(QColor::fromRgba(e.color));
            color = e.color;
            plumaDeTexto = true;
        }
    };
    auto pluma = [&](const Elemento& e) {
        // Tested here because Qt draws a pen of width 0 as a one-pixel line, where a zero grosor
        // has to draw nothing.
        if (e.grosor <= 0 || e.estilo == Qt::NoPen)
            p.setPen(Qt::NoPen);
        else
            p.setPen(QPen(QColor::fromRgba(e.color), e.grosor, e.estilo, Qt::FlatCap, Qt::MiterJoin));
        // Shapes replace the painter's pen, so the next text has to set its own again even if its
        // colour is the same as before.
        plumaDeTexto = false;
    };
    for (const Elemento& e : pg.elementos) {
        switch (e.tipo) {
        case Elemento::Tipo::Texto:
            if (e.texto.isEmpty()) break;
            preparaTexto(e);
            // The point is the left end of the baseline, not the top of the letters; TextoCaja
            // below is laid out inside its rectangle instead.
            p.drawText(e.caja.topLeft(), e.texto);
            break;
        case Elemento::Tipo::TextoCaja:
            preparaTexto(e);
            p.drawText(e.caja, e.banderas, e.texto);
            break;
        case Elemento::Tipo::Linea:
            pluma(e);
            p.drawLine(e.caja.topLeft(), e.caja.bottomRight());
            break;
        case Elemento::Tipo::Rectangulo:
        case Elemento::Tipo::RectRedondeado:
        case Elemento::Tipo::Elipse: {
            pluma(e);
            p.setBrush(e.conRelleno ? QBrush(QColor::fromRgba(e.relleno)) : QBrush(Qt::NoBrush));
            if (e.tipo == Elemento::Tipo::Rectangulo) {
                p.drawRect(e.caja);
            } else if (e.tipo == Elemento::Tipo::Elipse) {
                p.drawEllipse(e.caja);
            } else {
                // The radius is an eighth of the shorter side: a 40000 x 16000 box gets corners of
                // 2000.
                const double r = std::min(e.caja.width(), e.caja.height()) / 8;
                p.drawRoundedRect(e.caja, r, r);
            }
            p.setBrush(Qt::NoBrush);
            break;
        }
        case Elemento::Tipo::Relleno:
            // Leaves the pen alone, so the text pen remembered above stays valid.
            p.fillRect(e.caja, QColor::fromRgba(e.relleno));
            break;
        case Elemento::Tipo::Imagen:
            // For images, fuente is an index into m_imagenes, not into the fonts.
            p.drawImage(e.caja, m_imagenes.at(size_t(e.fuente)));
            break;
        }
    }
    p.restore();
}

void Documento::pintaEnDispositivo(QPainter& p, int i) const {
    const QPaintDevice* d = p.device();
    p.save();
    // 25400 units make an inch, so at 600 dpi they come out as 600 dots.
    p.scale(d->logicalDpiX() / 25400.0, d->logicalDpiY() / 25400.0);
    pinta(p, i);
    p.restore();
}

namespace {

// False when `continuar` stopped it.
// Each page on its own paper: the device's page setup changes before the page that needs it.
// A printer's driver may keep its own paper (`papelObligatorio` false): the page is then drawn
// from its corner.
bool imprimePaginas(const Documento& doc, QPagedPaintDevice& d, const std::function<bool(int)>& incluye,
                    const std::function<bool(int)>& continuar = {}, int desde = 0, int hasta = -1,
                    bool papelObligatorio = true) {
    // A negative end means up to the last page.
    if (hasta < 0) hasta = doc.paginas();
    QSizeF papel;
    // The first page opens as soon as the painter begins, so its paper has to be set before that.
    // Pages left out are passed over, as the first one printed may have another size.
    for (int i = desde; i < hasta; ++i) {
        if (!incluye(i)) continue;
        papel = doc.tamano(i);
        if (!d.setPageLayout(doc.distribucion(i)) && papelObligatorio)
            throw ErrorReporte(QStringLiteral("El dispositivo no acepta el papel del reporte"));
        break;
    }
    QPainter p;
    if (!p.begin(&d)) throw ErrorReporte(QStringLiteral("No se pudo iniciar la impresión"));
    bool primera = true;
    for (int i = desde; i < hasta; ++i) {
        if (!incluye(i)) continue;
        // Asked before the page is started, so a cancelled job gains no blank page.
        if (continuar && !continuar(i)) {
            p.end();
            return false;
        }
        if (!primera) {
            if (doc.tamano(i) != papel) {
                papel = doc.tamano(i);
                // A new layout applies from the next newPage() on, hence the order. It is set only
                // when the size differs from the page before.
                if (!d.setPageLayout(doc.distribucion(i)) && papelObligatorio) {
                    p.end();
                    throw ErrorReporte(QStringLiteral("El dispositivo no acepta el papel del reporte"));
                }
            }
            // Skipped for the first page, which begin() has already opened; calling it there would
            // put a blank sheet in front.
            if (!d.newPage()) {
                p.end();
                throw ErrorReporte(QStringLiteral("No se pudo agregar una página a la impresión"));
            }
        }
        primera = false;
        doc.pintaEnDispositivo(p, i);
    }
    if (!p.end()) throw ErrorReporte(QStringLiteral("No se pudo terminar la impresión"));
    return true;
}

} // namespace

void Documento::imprime(QPagedPaintDevice& d) const {
    // With no pages, imprimePaginas() has none to take the paper from, so the document's own is
    // set here.
    if (paginas() == 0 && !d.setPageLayout(distribucion()))
        throw ErrorReporte(QStringLiteral("El dispositivo no acepta el papel del reporte"));
    imprimePaginas(*this, d, [](int) { return true; });
}

namespace {

// The paper the queue is asked for. A standard size goes by its name, and the queue turns a page
// wider than tall onto it; a size of its own goes as the page lies, width first, as a label
// printer's stock is loaded: 98 x 90 mm labels asked as 90 x 98 would come out turned.
QByteArray medioCups(const QSizeF& tamano) {
    const QPageSize papel = distribucionDe(tamano).pageSize();
    if (papel.id() != QPageSize::Custom) return papel.key().toUtf8();
    // 101600 x 50800 gives "Custom.101.6x50.8mm".
    return QStringLiteral("Custom.%1x%2mm").arg(tamano.width() / 1000.0).arg(tamano.height() / 1000.0).toUtf8();
}

} // namespace

void enviaACola(const TrabajoCola& t) {
    cups_option_t* opciones = nullptr;
    // cupsAddOption() may move the array and returns the new count, so both have to be carried
    // from call to call.
    int n = 0;
    // without it the queue lays the pages on its own default paper
    n = cupsAddOption("media", t.medio.constData(), n, &opciones);
    n = cupsAddOption("copies", QByteArray::number(std::max(1, t.copias)).constData(), n, &opciones);
    n = cupsAddOption("collate", t.intercaladas ? "true" : "false", n, &opciones);
    const char* lados = "one-sided";
    if (t.lados == QPrinter::DuplexLongSide) lados = "two-sided-long-edge";
    else if (t.lados == QPrinter::DuplexShortSide) lados = "two-sided-short-edge";
    // With DuplexAuto the option is left out, and the queue's own default decides.
    if (t.lados != QPrinter::DuplexAuto) n = cupsAddOption("sides", lados, n, &opciones);
    const int trabajo = cupsPrintFile(t.cola.toLocal8Bit().constData(), QFile::encodeName(t.archivo).constData(),
                                      t.titulo.toUtf8().constData(), n, opciones);
    // Freed before the result is tested, so the throw below does not leak the options.
    cupsFreeOptions(n, opciones);
    if (trabajo == 0)
        throw ErrorReporte(QStringLiteral("La impresora no aceptó el trabajo: ") +
                           QString::fromUtf8(cupsLastErrorString()));
}

// Asks the local CUPS server for the queue's default resolution in dots per inch. 0 stands for
// unknown: no queue name, no answer, an error status or no such attribute.
int resolucionCola(const QString& cola) {
    if (cola.isEmpty()) return 0;
    char uri[HTTP_MAX_URI];
    // The URI is assembled with encoding, so a queue name with spaces or accents still forms a
    // valid one.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     cola.toUtf8().constData());
    ipp_t* pedido = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-resolution-default");
    // cupsDoRequest() frees the request itself; the answer is ours to delete, and its attributes
    // live no longer than it does.
    ipp_t* respuesta = cupsDoRequest(CUPS_HTTP_DEFAULT, pedido, "/");
    int ppp = 0;
    if (respuesta && ippGetStatusCode(respuesta) <= IPP_STATUS_OK_CONFLICTING) {
        if (ipp_attribute_t* a = ippFindAttribute(respuesta, "printer-resolution-default", IPP_TAG_RESOLUTION)) {
            int vertical = 0;
            ipp_res_t unidad = IPP_RES_PER_INCH;
            // Some queues answer in dots per centimetre: 80 of them are 203.2 per inch, rounded to
            // 203.
            const int horizontal = ippGetResolution(a, 0, &vertical, &unidad);
            // the bars run across: the dots along the line are what count
            ppp = unidad == IPP_RES_PER_CM ? int(std::lround(horizontal * 2.54)) : horizontal;
        }
    }
    ippDelete(respuesta);
    return ppp > 0 ? ppp : 0;
}

void Documento::aplicaCopias(QPrinter& impresora) const {
    // two-sided only where the printer has it; a PDF file has no sides
    aplicaCopias(impresora, impresora.outputFormat() == QPrinter::NativeFormat
                                ? QPrinterInfo::printerInfo(impresora.printerName()).supportedDuplexModes()
                                : QList<QPrinter::DuplexMode>{});
}

void Documento::aplicaCopias(QPrinter& impresora, const QList<QPrinter::DuplexMode>& modos) const {
    impresora.setCopyCount(std::max(1, copias));
    impresora.setCollateCopies(intercaladas);
    // A mode the printer does not list is not requested, and the printer keeps the setting it came
    // with.
    const auto pide = [&](QPrinter::DuplexMode m) {
        if (modos.contains(m)) impresora.setDuplex(m);
    };
    switch (duplex) {
    case Duplex::Ninguno:
        pide(QPrinter::DuplexNone);
        break;
    case Duplex::Horizontal:
        pide(QPrinter::DuplexShortSide);
        break;
    case Duplex::Vertical:
        pide(QPrinter::DuplexLongSide);
        break;
    }
}

namespace {

// The name of the n-th job (0-based) of a document: the later ones numbered.
QString nombreTrabajo(const QString& nombre, int n) {
    return n == 0 ? nombre : QStringLiteral("%1 (%2)").arg(nombre).arg(n + 1);
}

// The file of the n-th job when printing to a file: "x.pdf", "x (2).pdf", ...
QString archivoTrabajo(const QString& archivo, int n) {
    if (n == 0) return archivo;
    const QFileInfo f(archivo);
    // Built apart so that a name without a suffix gets no trailing dot. completeBaseName() keeps
    // inner dots: "a.b.pdf" becomes "a.b (2).pdf".
    const QString sufijo = f.suffix().isEmpty() ? QString() : QLatin1Char('.') + f.suffix();
    return f.dir().filePath(QStringLiteral("%1 (%2)%3").arg(f.completeBaseName()).arg(n + 1).arg(sufijo));
}

} // namespace

bool Documento::imprime(QPrinter& impresora, const QString& documento,
                        const std::function<bool(int)>& continuar, const EnvioCola& envia) const {
    if (!documento.isEmpty()) impresora.setDocName(documento);
    const QPageRanges rangos = impresora.pageRanges();
    // Printer ranges count pages from 1, the document from 0. No ranges means the whole document.
    const auto incluye = [&](int i) { return rangos.isEmpty() || rangos.contains(i + 1); };
    const auto sigue = [&](int i) { return !continuar || continuar(i); };
    std::vector<std::pair<int, int>> corridas = trabajos();
    // a run with no page in the printer's ranges is no job
    std::erase_if(corridas, [&](const std::pair<int, int>& c) {
        for (int i = c.first; i < c.second; ++i)
            if (incluye(i)) return false;
        return true;
    });
    // An empty document, or ranges that match no page, still go through as one job.
    if (corridas.empty()) corridas.push_back({0, paginas()});
    const QString nombre = impresora.docName();

    if (impresora.outputFormat() == QPrinter::NativeFormat && !impresora.printerName().isEmpty()) {
        // Qt's printer sends what was drawn even when the job is aborted; the pages are drawn into
        // a file first and only a finished job goes to the queue
        for (size_t n = 0; n < corridas.size(); ++n) {
            const auto [desde, hasta] = corridas[n];
            // One folder for each job, deleted at the end of its turn. The send function therefore
            // has to be done with the file when it returns.
            QTemporaryDir carpeta;
            if (!carpeta.isValid()) throw ErrorReporte(QStringLiteral("No se pudo iniciar la impresión"));
            const QString archivo = carpeta.filePath(QStringLiteral("trabajo.pdf"));
            const QString titulo = nombreTrabajo(nombre, int(n));
            int primera = desde;
            // A job names a single medium, so it is taken from the first page that will really be
            // printed.
            while (primera < hasta - 1 && !incluye(primera))
                ++primera;
            {
                QPdfWriter pdf(archivo);
                pdf.setTitle(titulo);
                pdf.setResolution(impresora.resolution());
                // A cancel stops here, before this job is sent; jobs already handed to the queue
                // are not called back.
                if (!imprimePaginas(*this, pdf, incluye, sigue, desde, hasta)) return false;
            }
            const TrabajoCola t{impresora.printerName(), archivo, titulo,
                                medioCups(primera < paginas() ? tamano(primera) : m_tamano),
                                impresora.copyCount(), impresora.collateCopies(), impresora.duplex()};
            // The writer's scope has closed by now, so the PDF is complete on disk. A caller's own
            // send function takes the place of the CUPS one.
            envia ? envia(t) : enviaACola(t);
        }
        return true;
    }

    impresora.setFullPage(true);
    // a driver may keep its own paper; the pages are then drawn from its corner
    const QString salida = impresora.outputFileName();
    // Runs on return, cancel and throw alike, so the caller gets the printer back with its own
    // file and document names. A single job does not change them.
    const auto restaura = qScopeGuard([&] {
        if (corridas.size() > 1) {
            impresora.setOutputFileName(salida);
            impresora.setDocName(nombre);
        }
    });
    for (size_t n = 0; n < corridas.size(); ++n) {
        const auto [desde, hasta] = corridas[n];
        // another job: a file of its own when printing to a file, else the printer again
        if (n > 0) {
            if (!salida.isEmpty()) impresora.setOutputFileName(archivoTrabajo(salida, int(n)));
            impresora.setDocName(nombreTrabajo(nombre, int(n)));
        }
        if (paginas() == 0) impresora.setPageLayout(distribucion());
        const bool completo = imprimePaginas(
            *this, impresora, incluye,
            [&](int i) {
                if (sigue(i)) return true;
                // The abort comes before imprimePaginas() ends the painter, while the job is still
                // open.
                impresora.abort();
                return false;
            },
            desde, hasta, false);
        if (!completo) {
            // a file holding the pages drawn before the cancel is no print
            if (!impresora.outputFileName().isEmpty()) QFile::remove(impresora.outputFileName());
            return false;
        }
        // Some failures show up in the printer's state alone, after the painter has ended without
        // complaint.
        if (impresora.printerState() == QPrinter::Error || impresora.printerState() == QPrinter::Aborted)
            throw ErrorReporte(QStringLiteral("La impresora informó un error"));
    }
    return true;
}

void Documento::guardaPdf(const QString& archivo, const QString& titulo) const {
    QPdfWriter w(archivo);
    w.setTitle(titulo);
    w.setResolution(1200);
    imprime(w);
}

QList<QPicture> Documento::imagenes() const {
    QList<QPicture> r;
    for (int i = 0; i < paginas(); ++i) {
        QPicture pic;
        QPainter p(&pic);
        // Recorded without scaling, so the picture stays in thousandths of a millimetre and
        // whoever plays it sets the scale.
        pinta(p, i);
        p.end();
        pic.setBoundingRect(QRect(0, 0, int(std::ceil(m_tamano.width())), int(std::ceil(m_tamano.height()))));
        r << pic;
    }
    return r;
}

QImage Documento::imagen(int i, double ppp) const {
    const double escala = ppp / 25400.0;
    QImage img(int(std::ceil(m_tamano.width() * escala)), int(std::ceil(m_tamano.height() * escala)),
               QImage::Format_RGB32);
    // QImage stores its density per metre: 96 dpi become 3780 dots.
    img.setDotsPerMeterX(int(std::lround(ppp / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(ppp / 0.0254)));
    // A new QImage holds undefined pixels, and the page draws no background of its own.
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(escala, escala);
    pinta(p, i);
    p.end();
    return img;
}

void Documento::ponPapel(QSizeF tamano, const QString& nombre) {
    m_tamano = tamano;
    m_nombrePapel = nombre;
}

// An equal font is reused, so its index repeats and pinta() can skip the change. New fonts go at
// the end, which keeps indexes already stored in elements valid.
int Documento::agregaFuente(const QFont& f) {
    for (size_t i = 0; i < m_fuentes.size(); ++i)
        if (m_fuentes[i] == f) return int(i);
    m_fuentes.push_back(f);
    return int(m_fuentes.size()) - 1;
}

Pagina& Documento::agregaPagina() {
    m_paginas.emplace_back();
    return m_paginas.back();
}

// A text reported many times is kept once, in the order of first mention.
void Documento::agregaOmitido(const QString& texto) {
    if (!m_omitidos.contains(texto)) m_omitidos << texto;
}

// Finds a pixel size at which the text fits the width, not going below piso. At piso the text may
// still be too wide. The font is a copy, so the caller's keeps its size.
int pixelesQueCaben(QFont f, const QString& texto, double ancho, int piso) {
    int px = f.pixelSize();
    if (px <= piso) return px;
    double w = QFontMetricsF(f).horizontalAdvance(texto);
    if (w <= ancho) return px;
    // the width follows the size nearly in proportion: a guess, then down in small steps
    px = std::max(piso, int(std::floor(px * ancho / w)));
    for (;;) {
        f.setPixelSize(px);
        w = QFontMetricsF(f).horizontalAdvance(texto);
        if (w <= ancho || px <= piso) return px;
        // 80 goes to 78 and 10 to 9: cutting off the fraction makes each step at least one pixel,
        // so the loop reaches piso at the latest.
        px = std::max(piso, int(px * 0.98));
    }
}

// True for an empty text as well, since it holds no space.
bool unaPalabra(const QString& texto) {
    return std::none_of(texto.begin(), texto.end(), [](QChar c) { return c.isSpace(); });
}

// The page's texts in drawing order, both kinds alike, with empty ones left out.
QStringList Documento::textos(int i) const {
    QStringList r;
    for (const Elemento& e : m_paginas.at(size_t(i)).elementos)
        if ((e.tipo == Elemento::Tipo::Texto || e.tipo == Elemento::Tipo::TextoCaja) && !e.texto.isEmpty())
            r << e.texto;
    return r;
}

} // namespace rpt
