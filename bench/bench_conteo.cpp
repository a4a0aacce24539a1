// Saving a new 5,000-line physical count through the count service (folio setting read, header,
// lines, folio advance, commit) against a bare prepared insert of the same 5,000 lines with the
// Firebird layer, in one run on one company database. Prints "BENCH count_save ratio=<x>"
// (service time / bare time, best of several rounds each).
//
//   bench_conteo <company-database> [server-host]
// The database is a company of the ERP double (erpdb create); the own schema is added here.
// Without a host the embedded engine is used; with one the administrator's password comes from
// ISC_PASSWORD.

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/registro.h"
#include "bench_comun.h"
#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "inventory/inv_conteos.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kLineas = 5000;
constexpr int kRondas = 5;

struct Articulo {
    int id;
    QString clave;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_conteo <company-database> [server-host]\n");
        return 2;
    }
    const fb::ConnectParams p = bench::parametros(argc, argv);

    try {
        Conexiones c;
        if (!bench::conecta(c, p))
            return 1;
        ActualizaDB upgrade(c);
        if (!upgrade.Procesa()) {
            std::fprintf(stderr, "the own schema is incomplete:\n%s\n",
                         upgrade.bitacora().join(QLatin1Char('\n')).toLocal8Bit().constData());
            return 1;
        }
        AlmacenRegistro reg(c);
        ajustes::Guarda(reg, ajustes::FolioInventario, QStringLiteral("BEN000001"));
        ServicioConteos servicio(c, reg, QStringLiteral("SYSDBA"));

        // the catalogue's storable articles with their principal key, repeated up to 5,000 captures
        QList<Articulo> articulos;
        {
            fb::Statement q(c.fbDatabase, &c.fbViewTrans);
            q.setTrimChar(true);
            q.setSql(QStringLiteral("select a.articulo_id, k.clave_articulo from articulos a join claves_articulos k "
                                    "on k.articulo_id = a.articulo_id and k.rol_clave_art_id = 401 "
                                    "where a.es_almacenable = 'S' order by a.articulo_id"));
            q.exec();
            while (q.next())
                articulos.append({q.field(0).asInt(), q.field(1).asString()});
            q.close();
        }
        if (articulos.isEmpty()) {
            std::fprintf(stderr, "the database has no articles\n");
            return 1;
        }
        Conteo conteo;
        conteo.almacenId = 161;
        conteo.fecha = QDate(2026, 1, 15);
        conteo.fechaCreacion = QDateTime(conteo.fecha, QTime(8, 0));
        conteo.descripcion = QStringLiteral("Conteo general de fin de año");
        const QDateTime inicio(conteo.fecha, QTime(8, 0, 5));
        for (int i = 0; i < kLineas; ++i) {
            const Articulo& a = articulos[i % articulos.size()];
            LineaConteo l;
            l.articuloId = a.id;
            l.clave = a.clave;
            l.cantidad = 1 + i % 7;
            l.fechaHora = inicio.addSecs(i);
            conteo.lineas << l;
        }

        // the bare side writes its lines under a header of its own; a run before this one is removed
        qint64 cabecera = 0;
        {
            fb::Transaction tr(c.fbDatabase);
            fb::Statement q(c.fbDatabase, &tr);
            q.setSql(QStringLiteral("delete from kvo_inventario_fisico_det where kvo_in_id in (select kvo_in_id from "
                                    "kvo_inventario_fisico where folio = 'BARE' or folio starting with 'BEN')"));
            q.exec();
            q.setSql(QStringLiteral(
                "delete from kvo_inventario_fisico where folio = 'BARE' or folio starting with 'BEN'"));
            q.exec();
            q.setSql(QStringLiteral("insert into kvo_inventario_fisico (kvo_in_id, folio, estatus, almacen_id) "
                                    "values (-1, 'BARE', 'P', 161) returning kvo_in_id"));
            q.exec();
            q.next();
            cabecera = q.field(0).asInt64();
            q.close();
            tr.commit();
        }
        auto bare = [&] {
            fb::Transaction tr(c.fbDatabase);
            fb::Statement q(c.fbDatabase, &tr);
            q.setSql(QStringLiteral(
                "insert into kvo_inventario_fisico_det (kvo_ind_id, kvo_in_id, articulo_id, f_captura, u_captura, "
                "fecha, articulo_clave, almacen_id, folio, cantidad) "
                "values (-1, :id, :articulo, :captura, :usuario, :fecha, :clave, :almacen, :folio, :cantidad)"));
            q.prepare();
            q.setParam(QStringLiteral("id"), cabecera);
            q.setParam(QStringLiteral("usuario"), QStringLiteral("SYSDBA"));
            q.setParam(QStringLiteral("almacen"), qint64(161));
            q.setParam(QStringLiteral("folio"), QStringLiteral("BARE"));
            for (const LineaConteo& l : conteo.lineas) {
                q.setParam(QStringLiteral("articulo"), qint64(l.articuloId));
                q.setParam(QStringLiteral("captura"), l.fechaHora);
                q.setParam(QStringLiteral("fecha"), l.fechaHora.date());
                q.setParam(QStringLiteral("clave"), l.clave);
                q.setParam(QStringLiteral("cantidad"), l.cantidad);
                q.exec();
            }
            tr.commit();
        };
        bool fallo = false;
        auto porServicio = [&] {
            const ResultadoConteo r = servicio.GuardarInventario(conteo);
            if (!r) {
                std::fprintf(stderr, "save failed: %s\n", r.texto.toLocal8Bit().constData());
                fallo = true;
            }
        };

        porServicio(); // warm the caches once
        bare();
        double mejorServicio = 1e300, mejorBare = 1e300;
        for (int i = 0; i < kRondas && !fallo; ++i) {
            // alternate, so the growing line table weighs on both sides alike
            mejorServicio = std::min(mejorServicio, bench::ms(porServicio));
            mejorBare = std::min(mejorBare, bench::ms(bare));
        }
        if (fallo) return 1;
        std::printf("count save of %d lines: service %.1f ms, bare insert %.1f ms\n", kLineas, mejorServicio,
                    mejorBare);
        std::printf("BENCH count_save ratio=%.3f\n", mejorServicio / mejorBare);
    } catch (const fb::Error& e) {
        std::fprintf(stderr, "error %lld: %s\n", e.code(), e.text().toLocal8Bit().constData());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
