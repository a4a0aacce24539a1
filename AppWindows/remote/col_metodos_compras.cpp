/*
 * Stores a purchase sent as a header table and a detail table, and can write its supplier due
 * dates in a follow-up call. Recibir_Compra first reads the upload into memory, then looks up the
 * supplier's payment condition, checks the articles and saves, all in one transaction. On success
 * it keeps the document id, the condition and a mark for due dates already written in members.
 * PlazoProveedor works from those members, so it has to follow a successful upload on the same
 * object and name the same document.
 */
#include "col_metodos_comun.h"

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "fb/transaction.h"
#include "inventory/inv_conteos.h"
#include "purchasing/cmp_documentos.h"
#include "purchasing/cmp_folios.h"

#include <QDateTime>
#include <cmath>

using namespace metodos_remotos;

// ---- purchase upload ----

namespace {

const QString kFalloCompra = QStringLiteral("No se pudo insertar la compra correctamente ");

// Money as uploaded, to four decimals: a money or decimal column exactly, a number or a text
// holding one rounded to four decimals.
Currency dineroRemoto(const mt::Table& t, int fila, int columna) {
    const mt::Type tipo = t.field(columna).type;
    if (!t.isNull(fila, columna) && (tipo == Type::Money)) return t.money(fila, columna);
    if (!t.isNull(fila, columna) && tipo == Type::Text) {
        if (const std::optional<Currency> c = Currency::fromString(t.text(fila, columna).trimmed())) return *c;
    }
    return dineroDe(numeroRemoto(t, fila, columna));
}

// Turns a double into a scaled integer: 2.5 at scale 2 becomes value 250. Halves round away from
// zero, so 2.5 at scale 0 becomes 3. The 9e18 limit stays below the largest qint64, about 9.22e18,
// since llround has no usable result beyond it.
fb::Decimal decimalDe(double d, int escala) {
    const double f = std::pow(10.0, escala);
    if (!std::isfinite(d) || std::fabs(d * f) >= 9e18)
        throw std::runtime_error(QStringLiteral("El número %1 no es válido.").arg(d).toStdString());
    return fb::Decimal{qint64(std::llround(d * f)), escala};
}

} // namespace

const QString TServerMethods2::TextoPlazoSinCompra =
    QStringLiteral("El documento no es la última compra recibida en esta conexión.");

// Answers true once the document is stored. A standard exception raised inside the try ends as a
// message to m_e.entrega, if one is set, and as false.
bool TServerMethods2::Recibir_Compra(const mt::Table& Maestro, const mt::Table& Detalle) {
    // a later PlazoProveedor acts only on this upload, once it is stored
    m_ultimaCompra = 0;
    m_compraConVencimientos = false;
    PlazoProv = 0;
    if (!usuarioAceptado()) return false;
    try {
        exigeMaestro(Maestro);
        const QString tipo = textoRemoto(Maestro, 0, 0);
        if (tipo != QLatin1String("O") && tipo != QLatin1String("R") && tipo != QLatin1String("C"))
            throw std::runtime_error(
                QStringLiteral("El tipo de documento \"%1\" no es O, R ni C.").arg(tipo).toStdString());
        exstsuc = ExisteCampo(QStringLiteral("DOCTOS_PV"), QStringLiteral("SUCURSAL_ID"));
        // the purchase folios' table came without a new schema version: a company upgraded before it
        // needs the upgrade, as the desktop says at sign-in
        bool conFolios = false;
        // This check has a short transaction of its own and hands its answer out through
        // conFolios, so a missing table is reported before the rest of the upload is read.
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(QStringLiteral("select 1 from rdb$relations where rdb$relation_name = 'KVO_FOLIOS_CM'"));
            q.exec();
            conFolios = q.next();
            q.close();
        });
        if (!conFolios) throw std::runtime_error(Compatibilidad::TextoActualizar.toStdString());
        DocumentoCompra d;
        d.tipo = tipo.at(0);
        d.nuevo = true;
        d.folio = textoRemoto(Maestro, 0, 1);
        d.fecha = fechaDeTabla(Maestro, 0, 2);
        d.claveProv = textoRemoto(Maestro, 0, 3);
        d.proveedorId = int(enteroRemoto(Maestro, 0, 4));
        // the supplier's own folio as uploaded: never widened, never cut
        d.folioProv = textoRemoto(Maestro, 0, 5);
        if (d.folioProv.size() > cmp::LargoFolio)
            throw std::runtime_error(QStringLiteral("El folio del proveedor \"%1\" tiene más de %2 caracteres.")
                                         .arg(d.folioProv)
                                         .arg(cmp::LargoFolio)
                                         .toStdString());
        d.almacenId = int(enteroRemoto(Maestro, 0, 6));
        d.monedaId = int(enteroRemoto(Maestro, 0, 7));
        d.descripcion = textoRemoto(Maestro, 0, 12);
        d.plazoProv = int(enteroRemoto(Maestro, 0, 13));
        // C is stored with status N, O and R with P. The same letter decides below whether
        // PlazoProveedor still has dates to write.
        d.estatus = tipo == QLatin1String("C") ? QStringLiteral("N") : QStringLiteral("P");
        SubidaCompra sub;
        sub.tipoDscto = textoRemoto(Maestro, 0, 8);
        sub.dsctoPctje = decimalDe(numeroRemoto(Maestro, 0, 9), cmp::EscalaPorcentaje);
        sub.dsctoImporte = dineroRemoto(Maestro, 0, 10);
        sub.importeNeto = dineroRemoto(Maestro, 0, 11);
        sub.usuario = textoRemoto(Maestro, 0, 14);
        if (exstsuc) sub.sucursalId = int(enteroRemoto(Maestro, 0, 15));
        for (int i = 0; i < Detalle.rowCount(); ++i) {
            LineaCompra l;
            l.articuloId = int(enteroRemoto(Detalle, i, 1));
            l.clave = textoRemoto(Detalle, i, 3);
            // a row with neither article nor key is no line, as in the other uploads; every other
            // row becomes a line of the document, so it is checked
            if (l.articuloId <= 0 && l.clave.isEmpty()) continue;
            // an upload brings no names; any text marks the row as a line
            l.articulo = l.clave.isEmpty() ? QString::number(l.articuloId) : l.clave;
            const double unidades = numeroRemoto(Detalle, i, 4);
            l.cantidad = decimalDe(unidades, cmp::EscalaCantidad);
            l.unidad = textoRemoto(Detalle, i, 6);
            l.recibido = decimalDe(numeroRemoto(Detalle, i, 7), cmp::EscalaCantidad);
            l.partida = int(enteroRemoto(Detalle, i, 11));
            l.contenido = decimalDe(numeroRemoto(Detalle, i, 15), cmp::EscalaCantidad);
            l.nota = textoRemoto(Detalle, i, 20);
            l.descuento = decimalDe(numeroRemoto(Detalle, i, 22), cmp::EscalaPorcentaje);
            l.neto = dineroRemoto(Detalle, i, 33);
            l.precio = dineroRemoto(Detalle, i, 34);
            // The test is on the scaled value, so a positive amount too small for the scale rounds
            // to 0 and is refused too; the message shows the quantity as sent. Row numbers start
            // at 1 and count skipped rows: i = 2 is reported as row 3.
            if (l.cantidad.value <= 0) cantidadNoValida(renglonClave(i, l.clave), unidades);
            if (l.precio < Currency())
                throw std::runtime_error(QStringLiteral("El precio especificado no es válido (%1): %2")
                                             .arg(renglonClave(i, l.clave),
                                                  numeroSubido(double(l.precio.raw()) / Currency::rawPerUnit))
                                             .toStdString());
            d.lineas << l;
        }
        CmpDocumentos documentos(*m_e.c, registro());
        ResultadoCompra r;
        int condicion = 0;
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            if (exstsuc) {
                q.setSql(QStringLiteral("select first 1 sucursal_id from sucursales where es_matriz = 'S' "
                                        "order by sucursal_id"));
                q.exec();
                suc_id = q.next() ? q.field(0).asInt() : 0;
                q.close();
            }
            q.setSql(QStringLiteral("select cond_pago_id from proveedores where proveedor_id = :p"));
            q.setParam(QStringLiteral("p"), qint64(d.proveedorId));
            q.exec();
            condicion = q.next() ? q.field(0).asInt() : 0;
            q.close();
            // One statement serves all lines, its cursor closed before the next run. A line that
            // came with a key but no article id got past the loop above and still has to be found
            // here by its id.
            q.setSql(QStringLiteral("select 1 from articulos where articulo_id = :a"));
            for (const LineaCompra& l : d.lineas) {
                q.setParam(QStringLiteral("a"), qint64(l.articuloId));
                q.exec();
                const bool existe = q.next();
                q.close();
                if (!existe)
                    throw std::runtime_error(
                        ServicioConteos::Subida::TextoArticuloNoExiste(l.articuloId).toStdString());
            }
            sub.vencimientosDesde = QDateTime::currentDateTime();
            sub.condicionVencimientos = condicion;
            r = documentos.GuardarSubida(d, sub, tr);
            // A refusal comes back in r, not as an exception, so it is thrown here to abandon the
            // transaction. Deadlock and lock conflict codes become a request to send again.
            if (!r.ok) throw std::runtime_error(textoRechazo(r.codigo, r.texto).toStdString());
        });
        // Set after the transaction has ended well: a failed upload leaves these members as reset
        // at the top, and PlazoProveedor then refuses. This method does not fill d.id itself; it
        // relies on GuardarSubida for that.
        PlazoProv = condicion;
        m_ultimaCompra = d.id;
        m_compraConVencimientos = d.tipo == QLatin1Char('C');
        return true;
    } catch (const std::exception& e) {
        if (m_e.entrega) m_e.entrega(kFalloCompra + textoDeSubida(e));
        return false;
    }
}

// Passes on the payment condition found during the upload, not one looked up again. Failures reach
// the caller as exceptions, unlike in Recibir_Compra.
void TServerMethods2::PlazoProveedor(int IDDOC) {
    if (!conectado()) throw std::runtime_error(kSinEmpresa.toStdString());
    exigeUsuario();
    // The test for 0 matters: without it, an IDDOC of 0 would match the reset value when no
    // purchase has been stored.
    if (m_ultimaCompra == 0 || IDDOC != m_ultimaCompra) throw std::runtime_error(TextoPlazoSinCompra.toStdString());
    // the upload of a purchase wrote them already
    if (m_compraConVencimientos) return;
    CmpDocumentos documentos(*m_e.c, registro());
    enTransaccion([&](fb::Transaction& tr) {
        documentos.PlazoProveedor(IDDOC, PlazoProv, QDate::currentDate(), tr);
    });
    // Marked after the transaction, so a failed attempt can be repeated while a second call after
    // success writes nothing.
    m_compraConVencimientos = true;
}
