#pragma once

// A workbook of a few hundred bytes whose only cell claims the row 2,147,483,647: no spreadsheet
// program writes it, a reader that believed it would have its callers walk two thousand million rows.

#include "support/zip_prueba.h"

namespace prueba {

inline bool escribeLibroHostil(const QString& archivo) {
    const QMap<QString, QByteArray> partes = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
         R"(<sheet name="Hoja1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="x" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml",
         R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
         R"(<row r="2147483647"><c r="C2147483647"><v>0</v></c></row></sheetData></worksheet>)"},
    };
    return escribeZip(archivo, partes);
}

} // namespace prueba
