#include "col_metodos_comun.h"

#include "base/conexiones.h"
#include "fb/transaction.h"

using namespace metodos_remotos;

// ---- label list upload ----

void TServerMethods2::Recibir_Etiquetas(const mt::Table& Claves) {
    exigeUsuario();
    // every row read before anything is written: a bad one leaves the previous list as it was
    QList<std::pair<QString, double>> filas;
    for (int i = 0; i < Claves.rowCount(); ++i) {
        const QString clave = textoRemoto(Claves, i, 0);
        if (clave.size() > ClaveEtiquetaMaxima)
            throw std::runtime_error(QStringLiteral("La clave %1 excede %2 caracteres.")
                                         .arg(clave)
                                         .arg(ClaveEtiquetaMaxima)
                                         .toStdString());
        filas.append({clave, numeroRemoto(Claves, i, 1)});
    }
    try {
        enTransaccion([&](fb::Transaction& tr) {
            fb::Statement q(m_e.c->fbDatabase, &tr);
            // the turn first: with an empty list the delete below meets no row of a second upload, and
            // both lists would be stored
            q.execSql(
                QStringLiteral("UPDATE OR INSERT INTO KVO_ETIQUETAS_TURNO (ID) VALUES (1) MATCHING (ID)"));
            q.execSql(QStringLiteral("DELETE FROM KVO_ETIQUETAS_COLECTORA"));
            q.setSql(QStringLiteral(
                "INSERT INTO KVO_ETIQUETAS_COLECTORA (CLAVE, CANTIDAD) VALUES (:clave, :cantidad)"));
            for (const auto& [clave, cantidad] : filas) {
                q.setParam(QStringLiteral("clave"), clave);
                q.setParam(QStringLiteral("cantidad"), cantidad);
                q.exec();
            }
        });
    } catch (const fb::Error& e) {
        throw std::runtime_error(textoDeSubida(e).toStdString());
    }
}
