VERSION 1.00
Begin Form Invoice
   Caption = "Invoice"
End
