#pragma once

// A workbook of a few hundred bytes whose only cell claims the row 2,147,483,647: no spreadsheet
// program writes it, a reader that believed it would have its callers walk two thousand million rows.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <vector>
#include <zip.h>

namespace prueba {

inline bool escribeLibroHostil(const QString& archivo) {
    const QByteArray partes[][2] = {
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
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(archivo).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    for (const auto& p : partes) {
        zip_source_t* s = zip_source_buffer(z, p[1].constData(), zip_uint64_t(p[1].size()), 0);
        if (!s || zip_file_add(z, p[0].constData(), s, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(s);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

} // namespace prueba
