#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QPicture>
#include <QPrinter>
#include <QRectF>
#include <QRgb>
#include <QSizeF>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace rpt {

// One drawing of a laid out page, in thousandths of a millimetre from the
// paper's top left corner.
struct Elemento {
    enum class Tipo : quint8 { Texto, TextoCaja, Linea, Rectangulo, RectRedondeado, Elipse, Relleno, Imagen };
    Tipo tipo = Tipo::Texto;
    int fuente = -1; // index into the document's fonts; Imagen: into its pictures
    QRgb color = 0xFF000000;
    QRectF caja; // Texto: the baseline start is caja.topLeft(); Linea: from topLeft to bottomRight
    QString texto;
    int banderas = 0;  // TextoCaja: Qt alignment and wrap flags
    double grosor = 0; // pen width
    Qt::PenStyle estilo = Qt::SolidLine;
    QRgb relleno = 0;
    bool conRelleno = false;
};

struct Pagina {
    std::vector<Elemento> elementos;
    QSizeF tamano; // a paper of its own (a section's); empty: the document's
    int trabajo = 0; // pages of one number go to the printer as one job
};

// A finished job for a CUPS queue: its PDF file and what the queue is asked for.
struct TrabajoCola {
    QString cola, archivo, titulo;
    QByteArray medio; // the paper ("media")
    int copias = 1;
    bool intercaladas = false;
    QPrinter::DuplexMode lados = QPrinter::DuplexAuto;
};
// Sends a job to its queue and waits for the print server's answer; a refusal is an ErrorReporte.
void enviaACola(const TrabajoCola& t);
using EnvioCola = std::function<void(const TrabajoCola&)>;

// The pages of a report run: painted on any device, saved as PDF, printed.
class Documento {
public:
    int paginas() const { return int(m_paginas.size()); }
    const Pagina& pagina(int i) const { return m_paginas.at(size_t(i)); }
    // Paper as laid out, in thousandths of a millimetre.
    QSizeF tamano() const { return m_tamano; }
    // The paper of page `i`: its own, else the document's.
    QSizeF tamano(int i) const;
    bool horizontal() const { return m_tamano.width() > m_tamano.height(); }
    QString nombrePapel() const { return m_nombrePapel; }
    // The page setup for a device: the paper, its orientation, no margins.
    QPageLayout distribucion() const;
    QPageLayout distribucion(int i) const; // page `i`'s
    // The print jobs as runs of pages [first, end): a section that asks for a job of its own
    // has its run, and the pages after it another.
    std::vector<std::pair<int, int>> trabajos() const;

    // Paints page `i` (0-based) with the painter's coordinates in thousandths of a millimetre.
    void pinta(QPainter& p, int i) const;
    // Paints page `i` on the painter's device at its resolution, from the paper's corner.
    void pintaEnDispositivo(QPainter& p, int i) const;

    // Every page on a paged device (PDF writer, printer), whose page setup is
    // set to distribucion() first. Throws ErrorReporte when the device fails.
    void imprime(QPagedPaintDevice& dispositivo) const;
    // On a printer: full page, each page's paper; `documento` names the job, and a run of
    // trabajos() after the first goes as a job of its own (to a CUPS queue, or a file of its own
    // named after the printer's with " (n)"). The printer's page ranges are honoured. `continuar` is asked before each
    // page (0-based); when it answers false the job is aborted and false returned.
    // Throws ErrorReporte on failure.
    // `envia` hands each finished job to its queue (empty: enviaACola, on this thread).
    bool imprime(QPrinter& impresora, const QString& documento = {},
                 const std::function<bool(int)>& continuar = {}, const EnvioCola& envia = {}) const;
    void guardaPdf(const QString& archivo, const QString& titulo = {}) const;
    // The template's copies, collation and duplex on a printer (the caller's choice before imprime).
    void aplicaCopias(QPrinter& impresora) const;
    // The same with the two-sided modes the queue has, as its caller already knows them.
    void aplicaCopias(QPrinter& impresora, const QList<QPrinter::DuplexMode>& modosDuplex) const;

    // Pages for a preview: one picture per page in thousandths of a millimetre.
    QList<QPicture> imagenes() const;
    QImage imagen(int i, double puntosPorPulgada) const;

    // The text drawn on page `i`, in drawing order (tests and searching).
    QStringList textos(int i) const;

    // What the run could not show (a pipeline without data, a missing field); also logged.
    const QStringList& avisos() const { return m_avisos; }
    // What the run could not print as the template says, for the user (a bar code whose data
    // the symbology refuses, a fixed subreport cut at its box).
    const QStringList& omitidos() const { return m_omitidos; }

    // Built by hand (label layouts): the paper in thousandths of a millimetre, a font's index
    // (one entry per distinct font), a new empty page to fill, and a part left out for the user.
    void ponPapel(QSizeF tamano, const QString& nombre = {});
    int agregaFuente(const QFont& f);
    const QFont& fuente(int i) const { return m_fuentes.at(size_t(i)); }
    Pagina& agregaPagina();
    void agregaOmitido(const QString& texto);

    // Copies, collation and two-sided printing the template asks for; imprime(QPrinter&)
    // applies them to the printer.
    int copias = 1;
    bool intercaladas = true;
    enum class Duplex { Ninguno, Horizontal, Vertical } duplex = Duplex::Ninguno;

private:
    friend class Maquetador;
    std::vector<Pagina> m_paginas;
    std::vector<QFont> m_fuentes;
    std::vector<QImage> m_imagenes;
    QStringList m_omitidos;
    QSizeF m_tamano;
    QString m_nombrePapel;
    QStringList m_avisos;
};

// The smallest size a one-word text (a price, a key) is shrunk to so that it fits its box: 6 pt,
// in the pixels of a laid out page (thousandths of a millimetre).
inline constexpr int kPisoTexto = 2117;

// The largest pixel size, from `f`'s own down to `piso`, at which `texto` on one line is no wider
// than `ancho`; `piso` when even that is wider (the caller then prints it unclipped and says so).
int pixelesQueCaben(QFont f, const QString& texto, double ancho, int piso);

// True for a text with no blank in it (a figure, a key): such a text shrinks, never wraps.
bool unaPalabra(const QString& texto);

// The dots per inch the CUPS queue `cola` states as its default ("printer-resolution-default"),
// asked of the queue itself; 0 when it states none or cannot be asked.
int resolucionCola(const QString& cola);

} // namespace rpt
