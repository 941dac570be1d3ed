VERSION 1.00
Begin Form Customer
   Caption = "Customer"
End
