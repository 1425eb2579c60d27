; The finish page.

; The finish page's text takes the room down to its check box, which moves
; to the foot of the page (Modern UI leaves the text four lines).
Function EnlargeFinishText
  System::Call '*(i, i, i, i) p .r0'
  System::Call 'user32::GetClientRect(p $mui.FinishPage, p r0)'
  System::Call '*$0(i, i, i, i .r1)'
  System::Call 'user32::GetWindowRect(p $mui.FinishPage.Text, p r0)'
  System::Call 'user32::MapWindowPoints(p 0, p $mui.FinishPage, p r0, i 2)'
  System::Call '*$0(i .r2, i .r3, i .r4, i)'
  System::Call 'user32::GetWindowRect(p $mui.FinishPage.ShowReadme, p r0)'
  System::Call 'user32::MapWindowPoints(p 0, p $mui.FinishPage, p r0, i 2)'
  System::Call '*$0(i .r5, i .r6, i, i .r7)'
  System::Free $0
  ; $1 page height; $2, $3, $4 the text's left, top and right; $5, $6, $7
  ; the check box's left, top and bottom.
  IntOp $7 $7 - $6
  IntOp $6 $1 - $7
  IntOp $6 $6 - $7
  System::Call 'user32::SetWindowPos(p $mui.FinishPage.ShowReadme, p 0, i r5, i r6, i 0, i 0, i 0x15)'
  IntOp $4 $4 - $2
  IntOp $1 $6 - $3
  IntOp $1 $1 - $7
  System::Call 'user32::SetWindowPos(p $mui.FinishPage.Text, p 0, i 0, i 0, i r4, i r1, i 0x16)'
FunctionEnd
