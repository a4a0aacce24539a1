/*
 * Answers the price checkers' remote calls from the database: articles with their promotion,
 * customer points, the checker settings and the images to show. The methods run their SQL inside
 * enTransaccion. Those that give a table fill one that outlives the call and return its address,
 * so an answer must be used before the next call that refills the same table. Queries without a
 * fixed layout go through CopiaCampos, which builds the fields of mDatos from the statement's
 * columns. Database errors caught here are reported, and the caller then gets an empty table, an
 * empty value or a default.
 */
#include "col_metodos_comun.h"

#include "base/conexiones.h"
#include "base/entorno.h"
#include "base/registro.h"
#include "fb/transaction.h"

#include <QFile>
#include <QFileInfo>

using namespace metodos_remotos;

// ---- price checkers and loyalty points ----

namespace {

// The statement's column as a table field of the same kind, name and size.
mt::Field campoDe(const fb::Statement& q, int i) {
    using K = fb::Statement::Kind;
    const fb::Statement::Column& c = q.column(i);
    mt::Field f;
    f.name = q.columnName(i);
    switch (q.columnKind(i)) {
    case K::Text:
        f.type = Type::Text;
        f.size = int(c.length); // single-byte text: bytes are characters
        break;
    case K::Integer: f.type = Type::Integer; break;
    case K::Int64: f.type = Type::Int64; break;
    case K::Scaled:
        // The scale is a negative power of ten. A column with scale -2 becomes Money, and so does
        // one with -4; a column with scale -6 becomes Decimal with f.scale 6.
        if (c.scale >= -4) {
            f.type = Type::Money;
        } else {
            f.type = Type::Decimal;
            f.scale = -c.scale;
        }
        break;
    case K::Double: f.type = Type::Double; break;
    case K::Date: f.type = Type::Date; break;
    case K::Timestamp: f.type = Type::DateTime; break;
    case K::Boolean: f.type = Type::Bool; break;
    case K::Blob: f.type = Type::Bytes; break;
    // These kinds travel as text with no size set, unlike K::Text, which carries the column's
    // length.
    case K::Time:
    case K::TextBlob:
    case K::Null: f.type = Type::Text; break;
    }
    return f;
}

// The presence of this table is what turns points on: puntosExisten looks for it, and the S or N
// handed to the promotion procedure follows from that.
const QString kTablaPuntos = QStringLiteral("KVO_PUNTOS");

} // namespace

// Replaces the fields of destino with the statement's columns and then appends its rows. The
// fields are set even when there is no row, so the client still learns the columns. conActual
// tells that the caller has already stepped onto the first row with next(); that row is copied
// before the loop moves on, or it would be lost.
void TServerMethods2::CopiaCampos(fb::Statement& fuente, mt::Table& destino, bool conActual) {
    std::vector<mt::Field> campos;
    const int n = fuente.columnCount();
    for (int i = 0; i < n; ++i)
        campos.push_back(campoDe(fuente, i));
    // campos is kept for the copy below, because valorDe needs each column's target type to
    // convert its value.
    destino.setFields(campos);
    mt::UpdateGuard g(destino);
    auto copia = [&] {
        QVariantList fila;
        fila.reserve(n);
        for (int i = 0; i < n; ++i)
            fila << valorDe(fuente.field(i), campos[size_t(i)].type);
        destino.append(fila);
    };
    if (conActual) copia();
    while (fuente.next())
        copia();
}

// Throws when there is no connection, so callers run it inside a try or inside datosDe. The
// ObjetosBase is built on the first call and kept for later ones, bound to the connection that
// m_e.c pointed to at that moment.
bool TServerMethods2::puntosExisten() {
    if (!m_e.c) throw std::runtime_error(kSinRegistro.toStdString());
    if (!m_objetosBase) m_objetosBase = std::make_unique<ObjetosBase>(*m_e.c);
    return m_objetosBase->ExisteTabla(kTablaPuntos);
}

// ArticulosVerificador reads the columns by position: 0 is the article's id, 1 the text of its
// key. An article whose keys have the ids 7 and 12 gives one row, with the text of key 7.
QString TServerMethods2::sentenciaArticulosVerificador() {
    // An article's first key is its key with the lowest id; articles without keys are left out.
    // The lowest ids are grouped once: a subquery per article scans the keys per article.
    return QStringLiteral("select a.articulo_id, c.clave_articulo from articulos a join (select articulo_id, "
                          "min(clave_articulo_id) as primera from claves_articulos group by articulo_id) m on "
                          "m.articulo_id = a.articulo_id join claves_articulos c on c.clave_articulo_id = m.primera "
                          "order by a.articulo_id");
}

// The order of these nine columns matters. ArticulosVerificador puts them by position into mArtVer
// from field 2 on, and PuntosArticulo looks at column 0, the name, to decide whether the key
// belongs to an article.
QString TServerMethods2::sentenciaPromocion() {
    return QStringLiteral("select nombre_art, unidad_venta, puntos, valor_puntos, precio, descuento, promocion, "
                          "precio2, nomprec2 from kvo_puntos_promo_art(:clave, :puntos)");
}

// Movements of naturaleza 'E' add and the others subtract: 100 in and 30 out read 70. The test on
// tipo_docto stands in the join and not in the where clause, so a customer with no movements, or
// only with 'X' ones, still gives a row with 0.
QString TServerMethods2::sentenciaPuntosCliente() {
    // The sum keeps the name the database gives it; coalesce inside so no movements read 0. The
    // key drives the join (a customer without that key has no row anyway), so no customer scan.
    return QStringLiteral("select c.nombre as nombre_cliente, sum(coalesce(iif(e.naturaleza = 'E', e.valor_puntos, "
                          "-e.valor_puntos), 0)) from claves_clientes l join clientes c on c.cliente_id = "
                          "l.cliente_id left join kvo_puntos e on e.cliente_id = c.cliente_id and e.tipo_docto <> 'X' "
                          "where l.clave_cliente = :clave group by c.nombre");
}

// Stores Version and then returns the settings through mDatos. The update has no where clause, so
// every row of kvo_conf_verificador takes the version. Without a connection the answer is mDatos
// with no fields.
ValorRemoto TServerMethods2::ActualizaParams(const QString& Version) {
    mDatos.setFields({});
    if (!conectado()) return &mDatos;
    const ValorRemoto r = datosDe([&] {
        // the version is committed first: it stays recorded when the settings cannot be read
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(QStringLiteral("update kvo_conf_verificador set version_verif = :version"));
            q.setParam(QStringLiteral("version"), Version);
            q.exec();
        });
        enTransaccion([&](fb::Transaction& tr) {
            copiaConsulta(tr, QStringLiteral(
                "select tiempo_entre_imagenes, tiempo_producto_mostrar, checar_actualizaciones, color_cantidad, "
                "color_lista_precios, color_nombre_art, color_precio_art, color_puntos_kvo, color_valor_puntos, "
                "color_string_suma, color_total, color_promocion, color_string_antes, color_precio_anterior, "
                "ultima_actualizacion, tam_cantidad, tam_lista_precios, tam_nombre_art, tam_precio_art, "
                "tam_puntos_kvo, tam_valor_puntos, tam_string_suma, tam_total, tam_promocion, tam_string_antes, "
                "tam_precio_anterior, color_precio_art2, tam_precio_art2, activarvoz, decirprecio, decirpromo, "
                "decirpuntos from kvo_conf_verificador"));
        });
    });
    LimpiaMemoria();
    return r;
}

// True when the stored moment differs from Fecha in either direction, so a Fecha later than the
// stored one counts as a change too. With no row or a null, guardada stays at the origin and is
// compared like any other value. A failed read answers false, the same as no change.
bool TServerMethods2::UltimaActualiza(const fb::Timestamp& Fecha) {
    LimpiaMemoria();
    // an empty value is the date-time origin
    fb::Timestamp guardada{QDate(1899, 12, 30), 0};
    try {
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(QStringLiteral("select first 1 ultima_actualizacion from kvo_conf_verificador"));
            q.exec();
            if (q.next() && !q.field(0).isNull()) guardada = q.field(0).asTimestamp();
            q.close();
        });
    } catch (const std::exception& e) {
        falla(e);
        return false;
    }
    return !(guardada == Fecha);
}

// Zero is the answer without a connection, without a row, for a null and after a failed read, so a
// client cannot tell these apart from a stored 0.
qint64 TServerMethods2::Version_Precios() {
    if (!conectado()) return 0;
    qint64 v = 0;
    try {
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(QStringLiteral("select first 1 version_precios from kvo_conf_verificador2"));
            q.exec();
            if (q.next() && !q.field(0).isNull()) v = q.field(0).asInt64();
            q.close();
        });
    } catch (const std::exception& e) {
        falla(e);
        return 0;
    }
    return v;
}

// Fills mArtVer with a row for each article that has a key. The outer query walks the articles and
// the promotion procedure runs once for each, all in one transaction. A failure at one article
// discards the rows already built, so the client gets the whole list or an empty value, never a
// part.
ValorRemoto TServerMethods2::ArticulosVerificador() {
    mArtVer.clear();
    QString clave; // the key being processed, told with a failure
    try {
        enTransaccion([&](fb::Transaction& tr) {
            const QString puntos = puntosExisten() ? QStringLiteral("S") : QStringLiteral("N");
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(sentenciaArticulosVerificador());
            q.exec();
            // Prepared once, before the loop; each turn only sets the two parameters and runs it
            // again.
            fb::Statement sp(m_e.c->fbDatabase, &tr);
            sp.setSql(sentenciaPromocion());
            sp.prepare();
            const int n = mArtVer.fieldCount();
            mt::UpdateGuard g(mArtVer);
            while (q.next()) {
                clave = q.field(1).asString();
                sp.setParam(QStringLiteral("clave"), clave);
                sp.setParam(QStringLiteral("puntos"), puntos);
                sp.exec();
                QVariantList fila;
                fila.reserve(n);
                // The key goes to the procedure and to the error text only; field 1 of the row is
                // left null.
                fila << q.field(0).asInt64() << QVariant();
                // When the procedure gives no row the article is still listed, with nulls from
                // field 2 on.
                const bool hay = sp.next();
                // Field i takes column i - 2 of the procedure: field 2 is nombre_art and field 10
                // is nomprec2. The width comes from the table, so mArtVer cannot have more than
                // eleven fields unless sentenciaPromocion gains columns too.
                for (int i = 2; i < n; ++i)
                    fila << (hay ? valorDe(sp.field(i - 2), mArtVer.field(i).type) : QVariant());
                // Only the first row is used. The cursor is closed so that the next turn can run
                // the statement again.
                sp.close();
                mArtVer.append(fila);
            }
            q.close();
        });
    } catch (const std::exception& e) {
        // clave is still empty here if the failure came before the first article was read.
        mArtVer.clear();
        if (m_e.entrega) m_e.entrega(textoDeError(e) + QLatin1Char(' ') + clave);
        LimpiaMemoria();
        return {};
    }
    LimpiaMemoria();
    return &mArtVer;
}

// The join leaves out keys whose articulo_id matches no article. Within an article the keys come
// by id, so its first row is the key that sentenciaArticulosVerificador picks.
ValorRemoto TServerMethods2::Claves_Verificador() {
    // every key of every article, any status and role; no package content
    return tablaDe(MemClaves, QStringLiteral("select ca.clave_articulo, ca.articulo_id, ca.rol_clave_art_id, "
                                             "cast(null as double precision) from claves_articulos ca join articulos "
                                             "a on a.articulo_id = ca.articulo_id order by ca.articulo_id, "
                                             "ca.clave_articulo_id"));
}

// Looks Clave up as an article's key and, when Puntos is true, then as a customer's card. With
// Puntos false the answer is what the procedure gives, row or no row. With Puntos true an article
// wins over a customer, and the two answers have different columns, so the client must tell them
// apart by these.
ValorRemoto TServerMethods2::PuntosArticulo(const QString& Clave, bool Puntos) {
    return datosDe([&] {
        enTransaccion([&](fb::Transaction& tr) {
            // the switch is the company's, never the kiosk's parameter
            const QString puntos = puntosExisten() ? QStringLiteral("S") : QStringLiteral("N");
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(sentenciaPromocion());
            // a key longer than a parameter names nothing: the columns without a row
            const bool cabe = q.fits(QStringLiteral("clave"), Clave);
            if (!cabe && !Puntos) {
                CopiaCampos(q, mDatos);
                return;
            }
            // With Puntos true and a key that does not fit, nothing runs here and control goes on
            // to the customer query, where the key is measured against that statement's own
            // parameter.
            if (cabe) {
                q.setParam(QStringLiteral("clave"), Clave);
                q.setParam(QStringLiteral("puntos"), puntos);
                q.exec();
            }
            if (!Puntos) {
                CopiaCampos(q, mDatos);
                q.close();
                return;
            }
            const bool hay = cabe && q.next();
            // A row whose name is null or empty counts as no article.
            if (hay && !q.field(0).isNull() && !q.field(0).asString().isEmpty()) {
                // next() above already stands on the first row, hence the true.
                CopiaCampos(q, mDatos, true);
                q.close();
                return;
            }
            // no article for the key: the customer whose card it is
            q.close();
            q.setSql(sentenciaPuntosCliente());
            if (!q.fits(QStringLiteral("clave"), Clave)) {
                CopiaCampos(q, mDatos);
                return;
            }
            q.setParam(QStringLiteral("clave"), Clave);
            q.exec();
            CopiaCampos(q, mDatos);
            q.close();
        });
    });
}

// The same sum as in sentenciaPuntosCliente, for all cards of one role. Since the card is part of
// the grouping, each card shows the customer's full points: 70 points and two cards give two rows
// of 70, so the column must not be added up as a total.
ValorRemoto TServerMethods2::Clientes_Puntos() {
    // a customer with two cards of the role is listed once per card
    return tablaDe(mPuntos_Clientes,
                   QStringLiteral("select c.nombre, sum(coalesce(iif(e.naturaleza = 'E', e.valor_puntos, "
                                  "-e.valor_puntos), 0)), l.clave_cliente from claves_clientes l join "
                                  "roles_claves_clientes r on r.rol_clave_cli_id = l.rol_clave_cli_id join clientes c "
                                  "on c.cliente_id = l.cliente_id left join kvo_puntos e on e.cliente_id = "
                                  "c.cliente_id and e.tipo_docto <> 'X' where r.nombre = 'Clave Puntos' "
                                  "group by c.nombre, l.clave_cliente order by c.nombre, l.clave_cliente"));
}

// A missing connection makes puntosExisten throw, which is reported here and answered as false.
bool TServerMethods2::ExistePuntos() {
    bool r = false;
    try {
        r = puntosExisten();
    } catch (const std::exception& e) {
        falla(e);
        r = false;
    }
    LimpiaMemoria();
    return r;
}

// Collects names and paths first and reads the files after the transaction has ended, so slow
// disks do not hold it open. It is all or nothing: one missing, unreadable or oversized file
// clears the table, and the answer is an empty value.
ValorRemoto TServerMethods2::GetDatosImagenes() {
    mImagenes.setFields({campo("NOMBRE", Type::Text, 100), campo("IMAGE", Type::Bytes)});
    try {
        QList<std::pair<QVariant, QString>> lista;
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            q.setSql(QStringLiteral("select nombre, ruta_imagen from kvo_imagenes order by img_id"));
            q.exec();
            while (q.next())
                lista.append({valorDe(q.field(0), Type::Text), q.field(1).asString()});
            q.close();
        });
        // only the files the company names, each a regular file within the limits
        qint64 total = 0;
        mt::UpdateGuard g(mImagenes);
        for (const auto& [nombre, ruta] : lista) {
            const QFileInfo fi(ruta);
            if (!fi.exists())
                throw std::runtime_error(QStringLiteral("No se encontró la imagen \"%1\".").arg(ruta).toStdString());
            if (!fi.isFile())
                throw std::runtime_error(QStringLiteral("\"%1\" no es un archivo.").arg(ruta).toStdString());
            if (fi.size() > ImagenMaxima)
                throw std::runtime_error(QStringLiteral("La imagen \"%1\" pasa de %2 MiB.")
                                             .arg(ruta)
                                             .arg(ImagenMaxima / (1024 * 1024))
                                             .toStdString());
            QFile f(ruta);
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error(
                    QStringLiteral("No se pudo leer la imagen \"%1\": %2").arg(ruta, f.errorString()).toStdString());
            const QByteArray datos = f.read(ImagenMaxima + 1); // a file that grew since is still caught
            // read() can return the bytes it got before an error, so without this test a cut image
            // would pass as a whole one.
            if (f.error() != QFileDevice::NoError)
                throw std::runtime_error(
                    QStringLiteral("No se pudo leer la imagen \"%1\": %2").arg(ruta, f.errorString()).toStdString());
            if (datos.size() > ImagenMaxima)
                throw std::runtime_error(QStringLiteral("La imagen \"%1\" pasa de %2 MiB.")
                                             .arg(ruta)
                                             .arg(ImagenMaxima / (1024 * 1024))
                                             .toStdString());
            // Counts the bytes really read, not the size told by QFileInfo, and is tested before
            // the append, so the table itself stays within ImagenesMaximas.
            total += datos.size();
            if (total > ImagenesMaximas)
                throw std::runtime_error(QStringLiteral("Las imágenes pasan de %1 MiB en total; la última es \"%2\".")
                                             .arg(ImagenesMaximas / (1024 * 1024))
                                             .arg(ruta)
                                             .toStdString());
            mImagenes.append({nombre, datos});
        }
    } catch (const std::exception& e) {
        mImagenes.clear();
        falla(e);
        LimpiaMemoria();
        return {};
    }
    LimpiaMemoria();
    return &mImagenes;
}

// Reads no files. The order is that of GetDatosImagenes, so row n of both answers is the same
// image as long as kvo_imagenes does not change between the calls.
ValorRemoto TServerMethods2::GetNombreImagen() {
    const ValorRemoto r = datosDe([&] {
        enTransaccion([&](fb::Transaction& tr) {
            copiaConsulta(tr, QStringLiteral("select img_id, nombre from kvo_imagenes order by img_id"));
        });
    });
    LimpiaMemoria();
    return r;
}

// The frame for methods that answer with mDatos. It drops the old fields, lets llena fill the
// table, and on an exception drops whatever was half filled before reporting it. The address of
// mDatos is returned in either case, so a failure reaches the caller as a table without fields.
ValorRemoto TServerMethods2::datosDe(const std::function<void()>& llena) {
    mDatos.setFields({});
    try {
        llena();
    } catch (const std::exception& e) {
        mDatos.setFields({});
        falla(e);
    }
    return &mDatos;
}

// For queries without parameters, run in the caller's transaction. It catches nothing: an error
// passes up to datosDe, inside which both callers run it.
void TServerMethods2::copiaConsulta(fb::Transaction& tr, const QString& sql) {
    fb::Statement q(m_e.c->fbDatabase, &tr);
    q.setSql(sql);
    q.exec();
    CopiaCampos(q, mDatos);
    q.close();
}
