/*
 * Takes in physical counts, stock movements, transfers, remarks on transfers and transfer status
 * changes, and reports the status of a count. Uploaded values are read into plain structs and
 * handed to a store class inside a transaction, which an exception abandons. A count arrives whole
 * through Recibir_Inventario_Fisico, or as Recibir_Inventario followed by
 * Recibir_Inventario_Detalle for each line; those lines find their header through FolioPK and
 * m_folioConteo. Movements and transfers answer through the shared mResultado table, the other
 * methods through a return value or an exception.
 */
#include "col_metodos_comun.h"

#include "base/conexiones.h"
#include "base/configuracion.h"
#include "inventory/inv_documentos.h"
#include "inventory/inv_traspasos.h"
#include "fb/transaction.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

using namespace metodos_remotos;

// ---- count uploads ----

namespace {

const QString kFalloInventario = QStringLiteral("No se pudo insertar el inventario correctamente ");

// An uploaded text parameter that must hold a whole number.
qint64 enteroDeTexto(const QString& texto, const char* parametro) {
    bool ok = false;
    const qint64 n = texto.trimmed().toLongLong(&ok);
    // The limits are those of a 32-bit int because callers narrow the result with int(), which
    // would otherwise change a larger number without notice. " 12 " gives 12, while "12.0" and an
    // empty text are refused.
    if (!ok || n < -2147483648LL || n > 2147483647LL)
        throw std::runtime_error(
            QStringLiteral("El parámetro %1 (\"%2\") no es un entero.").arg(QLatin1String(parametro), texto).toStdString());
    return n;
}

// A quantity with "." as its decimal separator.
double cantidadDeTexto(const QString& texto) {
    bool ok = false;
    const double d = QLocale::c().toDouble(texto.trimmed(), &ok);
    // The finite test is needed besides ok, since texts such as "inf" and "nan" can parse as
    // doubles.
    if (!ok || !std::isfinite(d))
        throw std::runtime_error(QStringLiteral("La cantidad \"%1\" no es un número.").arg(texto).toStdString());
    return d;
}

} // namespace

const QString TServerMethods2::TextoSinEncabezado =
    QStringLiteral("No hay inventario abierto en esta conexión: llame a Recibir_Inventario antes de enviar líneas.");

// Created on first use and kept for later calls. It dereferences m_e.c, so a company has to be
// connected by then.
ServicioConteos::Subida& TServerMethods2::subidaConteos() {
    if (!m_subidaConteos) m_subidaConteos = std::make_unique<ServicioConteos::Subida>(m_e.c->fbDatabase);
    return *m_subidaConteos;
}

// Opens a count: replaces what is stored under the folio, inserts the header and remembers its id
// for the line calls that follow. A failure in storing goes both to m_e.entrega, if set, and to
// the caller as an exception.
void TServerMethods2::Recibir_Inventario(const QString& FOLIO, const QString& ALMACEN_ID,
                                         const QString& FECHA_HORA_CREACION, const QString& FECHA_CREACION,
                                         const QString& FECHA_ENVIO, const QString& VACIO, const QString& U_CAPTURA,
                                         int Sucursal) {
    // lines sent after a failed header must not join the previous count
    FolioPK.clear();
    // Cleared together with FolioPK, because the line calls pass the two on as a pair describing
    // one header.
    m_folioConteo.clear();
    if (!conectado()) throw std::runtime_error(kSinEmpresa.toStdString());
    exigeUsuario();
    try {
        EncabezadoSubido e;
        e.folio = FOLIO;
        e.almacenId = int(enteroDeTexto(ALMACEN_ID, "ALMACEN_ID"));
        e.fechaHoraCreacion = FECHA_HORA_CREACION;
        e.fechaCreacion = FECHA_CREACION;
        e.fechaEnvio = FECHA_ENVIO;
        e.vacio = VACIO;
        e.usuario = U_CAPTURA;
        e.sucursalId = Sucursal;
        qint64 id = 0;
        enTransaccion([&](fb::Transaction& tr) {
            // Replacement comes before the insert, as both work on the same folio, and they share
            // a transaction so that a failed insert also undoes the replacement.
            subidaConteos().ReemplazaFolio(tr, e.folio);
            id = subidaConteos().InsertaEncabezado(tr, e);
        });
        // Filled in only after the transaction has ended well; until then FolioPK stays empty and
        // line calls are refused.
        FolioPK = QString::number(id);
        m_folioConteo = e.folio;
    } catch (const std::exception& e) {
        // no result to carry the failure: the client gets it as an error too
        const QString texto = kFalloInventario + textoDeSubida(e);
        if (m_e.entrega) m_e.entrega(texto);
        throw std::runtime_error(texto.toStdString());
    }
}

// Adds one line to the count opened by Recibir_Inventario, in a transaction of its own, so lines
// stored earlier remain when a later one fails. The header comes from FolioPK, not from the FOLIO
// parameter, which is just stored with the line.
void TServerMethods2::Recibir_Inventario_Detalle(const QString& ARTICULO_ID, const QString& F_CAPTURA,
                                                 const QString& ARTICULO_CLAVE, const QString& U_CAPTURA,
                                                 const QString& ALMACEN, const QString& FOLIO,
                                                 const QString& CANTIDAD, const QString&, const QString&) {
    exigeUsuario();
    try {
        if (FolioPK.isEmpty()) throw std::runtime_error(TextoSinEncabezado.toStdString());
        LineaSubida l;
        l.articuloId = enteroDeTexto(ARTICULO_ID, "ARTICULO_ID");
        l.fechaCaptura = F_CAPTURA;
        l.clave = ARTICULO_CLAVE;
        l.usuario = U_CAPTURA;
        l.almacenId = int(enteroDeTexto(ALMACEN, "ALMACEN"));
        l.folio = FOLIO;
        l.cantidad = cantidadDeTexto(CANTIDAD);
        // 0 is a count (counted, none found)
        if (l.cantidad < 0) cantidadNoValida(QStringLiteral("clave ") + l.clave, l.cantidad);
        const qint64 conteo = FolioPK.toLongLong();
        enTransaccion([&](fb::Transaction& tr) {
            // Runs again for each line, ahead of the insert, because the header was written in an
            // earlier transaction and may have changed since.
            subidaConteos().BloqueaPendiente(tr, conteo, m_folioConteo);
            switch (subidaConteos().PruebaArticulo(tr, l.articuloId)) {
            // This return leaves the lambda, not the method: the line is skipped and the call
            // still ends normally, so the sender sees no difference. Recibir_Inventario_Fisico
            // drops the whole count in the same case.
            case ServicioConteos::Subida::Articulo::Omitido: return;
            case ServicioConteos::Subida::Articulo::NoExiste:
                throw std::runtime_error(ServicioConteos::Subida::TextoArticuloNoExiste(l.articuloId).toStdString());
            case ServicioConteos::Subida::Articulo::Inventariable: break;
            }
            subidaConteos().InsertaLinea(tr, conteo, l);
        });
    } catch (const fb::Error& e) {
        // Database errors are reworded before they go out; the handler below rethrows other
        // exceptions unchanged.
        const QString texto = textoDeSubida(e);
        if (m_e.entrega) m_e.entrega(texto);
        throw std::runtime_error(texto.toStdString());
    } catch (const std::exception& e) {
        falla(e);
        throw;
    }
}

// Stores a whole count, header and lines, in one transaction, after all rows have been read and
// checked. It leaves FolioPK alone, so a count opened by Recibir_Inventario stays the target of
// later line calls.
bool TServerMethods2::Recibir_Inventario_Fisico(const mt::Table& Maestro, const mt::Table& Detalle) {
    if (!usuarioAceptado()) return false;
    try {
        exigeMaestro(Maestro);
        EncabezadoSubido e;
        e.folio = textoRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Folio")));
        e.almacenId = int(enteroRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Almacen_Id"))));
        e.fechaCreacion = fechaRemota(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Fecha_Creacion")));
        e.fechaHoraCreacion = fechaRemota(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Fecha_Hora_Creacion")));
        e.fechaEnvio = fechaRemota(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Fecha_Envio")));
        e.vacio = textoRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Vacio")));
        e.usuario = textoRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("usuario_creador")));
        e.sucursalId = int(enteroRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Sucursal_Id"))));
        // Columns are found by name once, before the loop, so their order in the upload does not
        // matter.
        const int cArticulo = columnaRemota(Detalle, QStringLiteral("Articulo_ID"));
        const int cCaptura = columnaRemota(Detalle, QStringLiteral("F_Captura"));
        const int cClave = columnaRemota(Detalle, QStringLiteral("Articulo_Clave"));
        const int cCantidad = columnaRemota(Detalle, QStringLiteral("Cantidad"));
        const int cUsuario = columnaRemota(Detalle, QStringLiteral("U_Captura"));
        const int cAlmacen = columnaRemota(Detalle, QStringLiteral("Almacen"));
        const int cFolio = columnaRemota(Detalle, QStringLiteral("Folio"));
        QList<LineaSubida> lineas;
        lineas.reserve(Detalle.rowCount());
        for (int i = 0; i < Detalle.rowCount(); ++i) {
            LineaSubida l;
            l.articuloId = enteroRemoto(Detalle, i, cArticulo);
            l.fechaCaptura = fechaRemota(Detalle, i, cCaptura);
            l.clave = textoRemoto(Detalle, i, cClave);
            l.cantidad = numeroRemoto(Detalle, i, cCantidad);
            if (l.cantidad < 0) cantidadNoValida(renglonClave(i, l.clave), l.cantidad);
            l.usuario = textoRemoto(Detalle, i, cUsuario);
            l.almacenId = int(enteroRemoto(Detalle, i, cAlmacen));
            l.folio = textoRemoto(Detalle, i, cFolio);
            lineas << l;
        }
        bool omitido = false;
        // An empty local type that does not derive from std::exception, so it cannot be taken for
        // an error and reported by the outer handler. It has to be thrown: a plain return from the
        // lambda would end the transaction normally and keep the header and the lines inserted so
        // far.
        struct Abandona {};
        try {
            enTransaccion([&](fb::Transaction& tr) {
                ServicioConteos::Subida& s = subidaConteos();
                s.ReemplazaFolio(tr, e.folio);
                const qint64 id = s.InsertaEncabezado(tr, e);
                for (const LineaSubida& l : lineas) {
                    switch (s.PruebaArticulo(tr, l.articuloId)) {
                    // If the fourth of ten lines is of this kind, the header and the three lines
                    // before it are undone, the other six are not tried, and the method answers
                    // false without a message. The flag is what carries the outcome past the empty
                    // catch.
                    case ServicioConteos::Subida::Articulo::Omitido: omitido = true; throw Abandona{};
                    case ServicioConteos::Subida::Articulo::NoExiste:
                        throw std::runtime_error(
                            ServicioConteos::Subida::TextoArticuloNoExiste(l.articuloId).toStdString());
                    case ServicioConteos::Subida::Articulo::Inventariable: break;
                    }
                    s.InsertaLinea(tr, id, l);
                }
            });
        } catch (const Abandona&) {
        }
        // a kit or an article not inventoried abandons the whole count without a word
        return !omitido;
    } catch (const std::exception& e) {
        if (m_e.entrega) m_e.entrega(kFalloInventario + textoDeSubida(e));
        return false;
    }
}

// An empty answer has several causes: no connection, a folio that is too long or not found, or an
// error. Only the error is also passed to falla.
QString TServerMethods2::ChecarEstatusInv(const QString& Folio) {
    if (!conectado()) return QString();
    QString letra;
    try {
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            // Firebird pads CHAR values with blanks; trimming lets the caller compare the bare
            // letter.
            q.setTrimChar(true);
            // LetraDerivada is pasted in as the selected expression, so the aliases i, a and d of
            // this query are what it can refer to; renaming one here may break it. The left join
            // keeps counts that have no doctos_invfis row yet, while a count whose warehouse is
            // missing from almacenes gives no row.
            q.setSql(QStringLiteral("select ") + QLatin1String(sql_conteo::LetraDerivada) +
                     QStringLiteral(" from kvo_inventario_fisico i join almacenes a on a.almacen_id = i.almacen_id "
                                    "left join doctos_invfis d on d.docto_invfis_id = i.docto_invfis_id "
                                    "where i.folio = :folio and i.kvo_in_id > 0"));
            // a folio longer than the column names no count
            if (!q.fits(QStringLiteral("folio"), Folio)) return;
            // Reached only when the folio fits the parameter; the early return above leaves letra
            // empty, the same answer as for an unknown folio.
            q.setParam(QStringLiteral("folio"), Folio);
            q.exec();
            if (q.next()) letra = q.field(0).asString();
            q.close();
        });
    } catch (const std::exception& e) {
        falla(e);
        return QString();
    }
    return letra;
}

// ---- movement and transfer uploads ----

namespace {

const QString kFalloTraspaso = QStringLiteral("No se pudo insertar el traspaso correctamente ");

// Movement and transfer lines: the nearest whole number (halves to even) at least 1.
void exigeUnidades(const QString& clave, int fila, double cantidad) {
    // 0.5 rounds to 0 and is refused, 0.6 rounds to 1 and passes. Only the test rounds: the line
    // keeps the quantity as sent.
    if (std::nearbyint(cantidad) < 1) cantidadNoValida(renglonClave(fila, clave), cantidad);
}

} // namespace

// Builds the one-row answer of the movement and transfer uploads. Mensaje is at least 100 wide and
// grows with the text, so a message of 140 characters gets 140 and is not cut. The pointer is to a
// member, which the next of these uploads clears and refills; callers do not own it.
const mt::Table* TServerMethods2::resultado(const QString& mensaje, const QString& folio) {
    mResultado.setFields({campo("Mensaje", Type::Text, int(std::max<qsizetype>(100, mensaje.size()))),
                          campo("Folio", Type::Text, 20)});
    mResultado.append({mensaje, folio});
    return &mResultado;
}

// Answers a row with an empty message and the folio on success, or with a message and no folio on
// failure. A user who is not accepted gets an empty value instead of a row.
ValorRemoto TServerMethods2::Recibir_Mov_Inv(const mt::Table& Maestro, const mt::Table& Detalle) {
    mResultado.clear();
    if (!usuarioAceptado()) return {};
    QString texto;
    try {
        exigeMaestro(Maestro);
        DocumentoInventario d;
        d.origen = DocumentoInventario::Origen::Colectora;
        // Taken by position, from the first column, while the other header values are found by
        // name; that column has to stay first.
        const int reemplazar = int(enteroRemoto(Maestro, 0, 0));
        d.conceptoId = int(enteroRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Concepto"))));
        d.sucursalId = int(enteroRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Sucursal"))));
        d.almacenId = int(enteroRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Almacen"))));
        const QString naturaleza = textoRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Naturaleza")));
        if (naturaleza != QLatin1String("E") && naturaleza != QLatin1String("S"))
            throw std::runtime_error(
                QStringLiteral("La naturaleza \"%1\" no es E (entrada) ni S (salida).").arg(naturaleza).toStdString());
        d.naturaleza = naturaleza.at(0);
        d.fecha = fechaDeTabla(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Fecha")));
        d.descripcion = textoRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Observaciones")));
        d.usuario = textoRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Usuario")));
        d.almacenDestinoId = int(enteroRemoto(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Destino"))));
        const int cArt = columnaRemota(Detalle, QStringLiteral("ID_ART"));
        const int cClave = columnaRemota(Detalle, QStringLiteral("Clave"));
        const int cCantidad = columnaRemota(Detalle, QStringLiteral("Cantidad"));
        const int cCosto = columnaRemota(Detalle, QStringLiteral("Costo"));
        // without manual cost the store takes the average cost and the uploaded one is not looked at
        const bool costoManual = ajustes::LeeSiNo(registro(), ajustes::CostoManual);
        for (int i = 0; i < Detalle.rowCount(); ++i) {
            LineaInventario l;
            l.articuloId = int(enteroRemoto(Detalle, i, cArt));
            // A row without an article id is dropped even if it has a key, unlike in the purchase
            // upload. This comes before the quantity check, so such a row cannot refuse the
            // document.
            if (l.articuloId <= 0) continue;
            l.clave = textoRemoto(Detalle, i, cClave);
            l.cantidad = numeroRemoto(Detalle, i, cCantidad);
            exigeUnidades(l.clave, i, l.cantidad);
            const double costo = numeroRemoto(Detalle, i, cCosto);
            l.costo = dineroDe(costo);
            // Zero passes as a cost; a negative one is refused here only when manual cost is on.
            if (costoManual && l.costo < Currency())
                throw std::runtime_error(QStringLiteral("El costo especificado no es válido (%1): %2")
                                             .arg(renglonClave(i, l.clave), numeroSubido(costo))
                                             .toStdString());
            d.lineas << l;
        }
        InvDocumentos documentos(*m_e.c, registro());
        ResultadoInventario r;
        enTransaccion([&](fb::Transaction& tr) {
            r = documentos.GuardarSubida(tr, d, reemplazar);
            // GuardarSubida reports a refusal in r, so without this throw the transaction would
            // end normally and an empty message would be answered.
            if (!r.ok) throw std::runtime_error(textoRechazo(r.codigo, r.texto).toStdString());
        });
        return resultado(QString(), d.folio);
    } catch (const std::exception& e) {
        texto = textoDeSubida(e);
    }
    // a refusal (the folio, the document to replace) answers its own text; an error the whole one
    const bool propio = texto == InvDocumentos::MsgSinFolio;
    // The callback gets the prefixed text in each case. The returned row carries the bare text for
    // MsgSinFolio and the prefixed one otherwise.
    if (m_e.entrega) m_e.entrega(kFalloInventario + texto);
    return resultado(propio ? texto : kFalloInventario + texto, QString());
}

// Works like Recibir_Mov_Inv, with the same one-row answer, but the folio comes from the store's
// result and lines carry no cost.
ValorRemoto TServerMethods2::Recibir_Traspaso(const mt::Table& Maestro, const mt::Table& Detalle) {
    mResultado.clear();
    if (!usuarioAceptado()) return {};
    QString texto;
    bool propio = false;
    try {
        exigeMaestro(Maestro);
        TraspasoSubido t;
        auto entero = [&](const char* c) { return int(enteroRemoto(Maestro, 0, columnaRemota(Maestro, QString::fromLatin1(c)))); };
        auto texto0 = [&](const char* c) { return textoRemoto(Maestro, 0, columnaRemota(Maestro, QString::fromLatin1(c))); };
        t.id = int(enteroRemoto(Maestro, 0, 0));
        t.sucursal = entero("Sucursal");
        t.almacen = entero("Almacen");
        t.sucursalDestino = entero("Sucursal_Destino");
        t.almacenDestino = entero("Destino");
        // Both dates are required: fechaDeTabla throws on a null or unreadable value, which
        // refuses the transfer.
        t.fecha = fechaDeTabla(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Fecha")));
        t.fechaEntrega = fechaDeTabla(Maestro, 0, columnaRemota(Maestro, QStringLiteral("Fecha_Entrega")));
        t.via = entero("Via_Embarque");
        t.observaciones = texto0("Observaciones");
        t.estatus = texto0("Estatus");
        t.usuario = texto0("Usuario");
        const int cArt = columnaRemota(Detalle, QStringLiteral("ID_ART"));
        const int cClave = columnaRemota(Detalle, QStringLiteral("Clave"));
        const int cCantidad = columnaRemota(Detalle, QStringLiteral("Cantidad"));
        for (int i = 0; i < Detalle.rowCount(); ++i) {
            LineaTraspaso l;
            l.articuloId = enteroRemoto(Detalle, i, cArt);
            if (l.articuloId <= 0) continue;
            l.clave = textoRemoto(Detalle, i, cClave);
            l.cantidad = numeroRemoto(Detalle, i, cCantidad);
            exigeUnidades(l.clave, i, l.cantidad);
            t.lineas << l;
        }
        // read, unused, as the desktop's setting is read for every movement upload
        CostoM = ajustes::LeeSiNo(registro(), ajustes::CostoManual);
        InvTraspasos traspasos(m_e.c->fbDatabase);
        ResultadoTraspaso r;
        enTransaccion([&](fb::Transaction& tr) {
            r = traspasos.Guarda(tr, t);
            if (!r.ok) {
                // Set before the throw so that code after the catch can tell a refusal by the
                // store from an error that happens to have the same text.
                propio = true;
                throw std::runtime_error(r.texto.toStdString());
            }
        });
        return resultado(QString(), r.folio);
    } catch (const std::exception& e) {
        texto = textoDeSubida(e);
    }
    if (m_e.entrega) m_e.entrega(kFalloTraspaso + texto);
    // The condition covers both tests joined by &&, so a store refusal other than MsgSinFolio
    // still gets the prefix.
    return resultado(propio && texto == InvTraspasos::MsgSinFolio ? texto : kFalloTraspaso + texto, QString());
}

bool TServerMethods2::Recibir_Observacion(const mt::Table& Maestro) {
    if (!conectado()) return false;
    if (!usuarioAceptado()) return false;
    try {
        exigeMaestro(Maestro);
        auto col = [&](const char* c) { return columnaRemota(Maestro, QString::fromLatin1(c)); };
        ObservacionTraspaso o;
        o.traspasoId = int(enteroRemoto(Maestro, 0, col("Docto_id")));
        o.articuloId = enteroRemoto(Maestro, 0, col("Articulo_id"));
        o.accion = textoRemoto(Maestro, 0, col("Accion"));
        // Refuses a negative amount and names the column in the message, as there is one row and
        // no key to point to. Zero is accepted.
        auto unidades = [&](const char* c) {
            const double d = numeroRemoto(Maestro, 0, col(c));
            if (d < 0) cantidadNoValida(QString::fromLatin1(c), d);
            return d;
        };
        o.esperadas = unidades("Esperadas");
        o.capturadas = unidades("Capturadas");
        o.aceptadas = unidades("Aceptadas");
        // Exactly "S" counts as resolved; a lower-case "s" or any other text means not resolved.
        o.resuelta = textoRemoto(Maestro, 0, col("Resuelta")) == QLatin1String("S");
        o.observaciones = textoRemoto(Maestro, 0, col("Observaciones"));
        o.usuarioResuelve = textoRemoto(Maestro, 0, col("Usuario_Resuelve"));
        const int cFecha = col("Fecha_Hora_resuelta");
        // A null leaves fechaHoraResuelta invalid, meaning no date was given, whereas a value that
        // cannot be read refuses the upload. The text is tried as it stands and then with its
        // blank turned into a T, so "yyyy-MM-dd HH:mm:ss" becomes "yyyy-MM-ddTHH:mm:ss". The
        // replace changes f itself, which is why f is a local copy.
        if (!Maestro.isNull(0, cFecha)) {
            QString f = fechaRemota(Maestro, 0, cFecha);
            o.fechaHoraResuelta = QDateTime::fromString(f, Qt::ISODateWithMs);
            if (!o.fechaHoraResuelta.isValid()) o.fechaHoraResuelta = QDateTime::fromString(f.replace(' ', 'T'), Qt::ISODate);
            if (!o.fechaHoraResuelta.isValid())
                throw std::runtime_error(QStringLiteral("El valor de Fecha_Hora_resuelta no es una fecha y hora.").toStdString());
        }
        InvTraspasos traspasos(m_e.c->fbDatabase);
        bool ok = false;
        enTransaccion([&](fb::Transaction& tr) {
            ok = traspasos.Observacion(tr, o);
            // Thrown so that a remark on an unknown transfer abandons the transaction and is
            // reported; the return below is therefore reached with ok true.
            if (!ok) throw std::runtime_error(InvTraspasos::MsgNoExiste(o.traspasoId).toStdString());
        });
        return ok;
    } catch (const std::exception& e) {
        if (m_e.entrega) m_e.entrega(textoDeSubida(e));
        return false;
    }
}

// Changes a transfer's status in its own transaction. An unknown ID is turned into an exception,
// so it takes the same way out as a database error: falla and false.
bool TServerMethods2::Estatus_Traspaso(int ID, const QString& Estatus, const QString& Usuario, int Via) {
    if (!usuarioAceptado()) return false;
    try {
        InvTraspasos traspasos(m_e.c->fbDatabase);
        enTransaccion([&](fb::Transaction& tr) {
            if (!traspasos.Estatus(tr, ID, Estatus, Usuario, Via))
                throw std::runtime_error(InvTraspasos::MsgNoExiste(ID).toStdString());
        });
        return true;
    } catch (const std::exception& e) {
        falla(e);
        return false;
    }
}
