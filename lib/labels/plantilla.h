#pragma once

// Label templates: the part of the ".fr3" XML that labels use (one page with its paper, margins
// and columns, a master data band over "frxDBDataset", group headers, memo, bar-code, line and
// rectangle views), read into a plain description, and the built-in layout. Positions are kept as
// the file stores them (pixels at 96 per inch), paper and margins in millimetres.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

namespace etq {

class ErrorPlantilla : public std::runtime_error {
public:
    explicit ErrorPlantilla(const QString& texto) : std::runtime_error(texto.toStdString()), m_texto(texto) {}
    const QString& texto() const { return m_texto; }

private:
    QString m_texto;
};

// Pixels of the file to thousandths of a millimetre.
constexpr double kPixel = 25400.0 / 96.0;

struct Fuente {
    QString nombre = QStringLiteral("Arial");
    double pixeles = 13; // character height at 96 per inch
    bool negrita = false;
    bool cursiva = false;
    bool subrayada = false;
};

struct Vista {
    enum class Tipo { Memo, Barras, Linea, Rectangulo } tipo = Tipo::Memo;
    QString nombre;
    double izq = 0, arriba = 0, ancho = 0, alto = 0; // pixels, from the band's corner
    // Memo: the text with its [frxDBDataset."field"] expressions; Barras: the expression or fixed text.
    QString texto;
    Fuente fuente;
    enum class HAlin { Izq, Centro, Der } halin = HAlin::Izq;
    enum class VAlin { Arriba, Centro, Abajo } valin = VAlin::Arriba;
    bool ajusta = true;  // word wrap
    QString formato;     // display format of numbers ("%2.2n"); empty: as stored
    QString simbologia;  // Barras: "bcCode128", ...
    bool muestraTexto = true;
    bool expresion = false; // Barras: texto is an expression (Expression, DataField), not fixed text
    double grosor = 1;   // Linea, Rectangulo: pen width in pixels
    bool diagonal = false;
};

struct Banda {
    enum class Tipo { Datos, Grupo } tipo = Tipo::Datos;
    QString nombre;
    double alto = 0;   // pixels
    QString condicion; // Grupo: a field expression
    std::vector<Vista> vistas;
};

struct Plantilla {
    double anchoPapel = 210, altoPapel = 297; // millimetres
    double margenIzq = 10, margenDer = 10, margenArriba = 10, margenAbajo = 10;
    int columnas = 1;
    double anchoColumna = 0; // millimetres; 0: the width between the margins
    std::vector<Banda> bandas; // group headers, outermost first, then the data band
    QStringList omitidos;      // what the file holds that is not printed, for the user
    QStringList opcionales;    // fields left empty without a word when the table lacks them
};

// Sanity limits of a file, and of the work each label asks for: every label lays its memos out
// again on the thread that also serves the handhelds.
struct Limites {
    qint64 bytes = 4 * 1024 * 1024;
    int profundidad = 32;
    int elementos = 20000;
    int caracteresMemo = 1000;        // of one memo's text as the file writes it
    // of the memos of the data band and the group headers together, as laid out: a field counts
    // the width its column declares (anchoCampos, by lower-case name), else anchoSinTamano
    int caracteresPorEtiqueta = 1000;
    QHash<QString, int> anchoCampos;
    int anchoSinTamano = 100;
    int vistasPorEtiqueta = 40;       // of the data band and the group headers together
};

// Throws ErrorPlantilla with a readable text when the bytes are no label template of the subset or
// exceed the limits; leeArchivo's text names the file.
Plantilla leePlantilla(const QByteArray& xml, const Limites& limites = {});
Plantilla leeArchivo(const QString& archivo, const Limites& limites = {});

// The layout printed when no template file is there: 98 x 90 mm, three 30 mm columns, the
// article's name, "Precio $" with the price and the key's Code 128 with its text.
Plantilla plantillaIntegrada();

} // namespace etq
