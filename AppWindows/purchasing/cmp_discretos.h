#pragma once
// Batches and serial numbers of a purchase line: which lines ask for them, the look-ups of the
// capture dialogs, the creation of a new batch or serial number (committed at once in a short
// transaction of its own, leaving the editor's transaction and lock alone), and the captured rows
// given back to their line. No widgets.

#include "purchasing/cmp_documentos.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class Conexiones;

namespace cmp {

// A row of a capture dialog.
struct RenglonDiscreto {
    int id = 0; // ART_DISCRETO_ID; 0 while not known
    QString clave;
    QDate fecha; // a batch's date as shown
    fb::Decimal unidades{0, EscalaCantidad};
    int cons = 0; // order of capture
};

// The id of the article's batch or serial number of that key (whatever its kind), created when
// there is none; a new batch takes the date captured for it (its expiry), today when none was. On
// failure id 0 and the failure's text, shown under "Error".
struct Discreto {
    int id = 0;
    QString error;
};
Discreto AgregaLote(Conexiones& c, int articuloId, const QString& clave, const QDate& fecha = QDate());
Discreto AgregaSerie(Conexiones& c, int articuloId, const QString& clave);

// The article's batch of that key with units on hand in the warehouse: its id and date.
struct LoteExistente {
    int id = 0;
    QDate fecha;
};
std::optional<LoteExistente> BuscaLote(Conexiones& c, int articuloId, int almacenId, const QString& clave);
// The article's serial number of that key on hand in the warehouse (0: none, it may be received).
int SerieEnExistencia(Conexiones& c, int articuloId, int almacenId, const QString& clave);
// The article's serial number of that key, on hand or not (0: "La serie no existe").
int ExisteSerie(Conexiones& c, int articuloId, const QString& clave);
// Every serial number of the article, for "Lista de series".
QStringList SeriesDelArticulo(Conexiones& c, int articuloId);

// Which dialog a line asks for: serial numbers only while purchases integrate with inventories,
// batches always; orders never.
enum class Captura { Ninguna, Lotes, Series };
Captura CapturaDeLinea(QChar tipoDocumento, const LineaCompra& l, bool integracionInventarios);
// The lines that ask, in order (pedirNumeros).
QList<int> LineasPorCapturar(const DocumentoCompra& d, bool integracionInventarios);

// The key is a serial number of another line of the document.
bool SerieEnOtraLinea(const DocumentoCompra& d, int partida, const QString& clave);

// The line's own rows, from what the dialog gives back: the rows with an id; units the batches'
// sum, or the count of serial numbers.
void AplicaLotes(LineaCompra& l, const QList<RenglonDiscreto>& renglones);
void AplicaSeries(LineaCompra& l, const QList<RenglonDiscreto>& renglones);
// The line's rows as a dialog shows them.
QList<RenglonDiscreto> RenglonesDeLinea(const LineaCompra& l);

} // namespace cmp
