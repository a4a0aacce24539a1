// filled when the ERP double lands
