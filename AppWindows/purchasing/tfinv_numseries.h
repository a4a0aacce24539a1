#pragma once

#include "purchasing/dialogo_discretos.h"

// "Números de serie": the serial numbers received on one purchase line. A number on hand in the
// warehouse, or already on this list or on another line of the document, is refused; a new one
// is created when accepted (committed at once, in a transaction of its own).
class Tfinv_numseries : public DialogoDiscretos {
    Q_OBJECT
public:
    // `otrasLineas`: the serial numbers of the document's other lines.
    Tfinv_numseries(Conexiones& c, int articuloId, int almacenId, const QString& articulo, const QString& unidades,
                    const QString& unidad, const QList<cmp::RenglonDiscreto>& renglones, const QStringList& otrasLineas,
                    bool editable, QWidget* parent = nullptr);

    QList<cmp::RenglonDiscreto> renglones() const;

    void ClaveEscrita(int fila, const QString& clave);
    // F4: "Lista de series" of the article's serial numbers; the chosen one goes to SerieElegida.
    void F4Click();
    void SerieElegida(const QString& clave);

    enum Campo { fId, fClave, fCons };

protected:
    cmp::Discreto crea(const QString& clave) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool repetida(int fila, const QString& clave) const;
    QStringList m_otras;
};
