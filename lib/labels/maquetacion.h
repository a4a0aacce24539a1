#pragma once

// Lays a label template out over the rows of a table into report pages, so that the PDF, the
// preview and the printing are those of every report.

#include "labels/plantilla.h"
#include "report/documento.h"

#include <QStringList>
#include <QVariant>
#include <vector>

namespace mt {
class Table;
}

namespace etq {

struct Opciones {
    // The printer's resolution: a bar code's narrowest bar is a whole number of its dots.
    double puntosPorPulgada = 203;
};

// A one-word text wider than its box even at the smallest size (rpt::kPisoTexto, 6 pt): printed
// at that size past its box, and named before printing.
struct TextoReducido {
    QString texto;
    QString etiqueta; // the label's key ("clave"), else the memo's name
    bool operator==(const TextoReducido&) const = default;
};

struct Resultado {
    rpt::Documento documento; // its omitidos(): the template's parts left out
    QStringList sinCodigo;    // keys printed as text because their bar code cannot be scanned there
    std::vector<TextoReducido> reducidos;
};

// One label per row in table order; a field is found by name without regard to case.
Resultado maqueta(const Plantilla& p, const mt::Table& datos, const Opciones& o = {});

// A number in a display format: "%2.2n" (grouped, two decimals, "1,234.50"), "%0.3f" (not
// grouped), "%d"; the value as text for any other format or a value that is no number.
QString formatea(const QString& formato, const QVariant& valor);

} // namespace etq
