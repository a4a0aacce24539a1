#pragma once

#include "purchasing/dialogo_discretos.h"

// "Lotes": the batches received on one purchase line, with their units. A typed key is looked up
// among the article's batches on hand in the warehouse; a key not known yet becomes a new batch
// when accepted (committed at once, in a transaction of its own).
class Tfinv_lotes : public DialogoDiscretos {
    Q_OBJECT
public:
    // `editable`: the editor is in edit mode ("Aceptar" enabled).
    Tfinv_lotes(Conexiones& c, int articuloId, int almacenId, const QString& articulo, const QString& unidades,
                const QString& unidad, const QList<cmp::RenglonDiscreto>& renglones, bool editable,
                QWidget* parent = nullptr);

    // The rows as they stand (after "Aceptar": those with an id are the line's).
    QList<cmp::RenglonDiscreto> renglones() const;

    // A key typed in the row's "Lote" cell, and units in its "Unidades" cell, as the grid commits them.
    void ClaveEscrita(int fila, const QString& clave);
    void UnidadesEscritas(int fila, const QVariant& unidades);

    enum Campo { fId, fClave, fFechaCad, fUnidades, fCons };
    enum Columna { cLote, cCaducidad, cUnidades };

protected:
    cmp::Discreto crea(const QString& clave) override;
    // A batch without units is no batch of the line.
    QString rechazoAlAceptar() const override;
    void keyPressEvent(QKeyEvent* e) override;
};
