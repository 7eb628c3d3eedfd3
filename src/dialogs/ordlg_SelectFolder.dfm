object SelectFolderForm: TSelectFolderForm
  Left = 0
  Top = 0
  BorderIcons = [biSystemMenu]
  BorderStyle = bsDialog
  Caption = 'Select folder in start menu'
  ClientHeight = 368
  ClientWidth = 470
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Arial'
  Font.Style = []
  FormStyle = fsStayOnTop
  Position = poScreenCenter
  OnCreate = FormCreate
  object ThemeBitmap: TImage
    Left = 0
    Top = 0
    Width = 136
    Height = 316
    Center = True
  end
  object ButtonBevel: TBevel
    Left = 0
    Top = 316
    Width = 470
    Height = 2
    Shape = bsTopLine
  end
  object TopDescriptionLabel: TTranslateLabel
    Left = 144
    Top = 8
    Width = 318
    Height = 42
    Caption = 'Setup will add program icons to the Program Folder listed below. You may type a new folder name, or select from the E&xisting Folders list.'
    WordWrap = True
    GLID = 41
  end
  object Label1: TTranslateLabel
    Left = 144
    Top = 50
    Width = 318
    Height = 18
    Caption = ''
    AutoSize = False
    GLID = 0
  end
  object ProgramFolders: TTranslateLabel
    Left = 144
    Top = 68
    Width = 318
    Height = 14
    Caption = '&Program Folder'
    FocusControl = FolderEdit
    GLID = 42
  end
  object Label2: TTranslateLabel
    Left = 144
    Top = 82
    Width = 318
    Height = 4
    Caption = ''
    AutoSize = False
    GLID = 0
  end
  object FolderEdit: TEdit
    Left = 144
    Top = 86
    Width = 318
    Height = 21
    TabOrder = 3
    OnChange = FolderEditChange
  end
  object Label3: TTranslateLabel
    Left = 144
    Top = 107
    Width = 318
    Height = 8
    Caption = ''
    AutoSize = False
    GLID = 0
  end
  object ExistingFolders: TTranslateLabel
    Left = 144
    Top = 115
    Width = 318
    Height = 14
    Caption = 'E&xisting Folders'
    FocusControl = FolderListBox
    GLID = 43
  end
  object Label4: TTranslateLabel
    Left = 144
    Top = 129
    Width = 318
    Height = 8
    Caption = ''
    AutoSize = False
    GLID = 0
  end
  object FolderListBox: TListBox
    Left = 144
    Top = 137
    Width = 318
    Height = 171
    Sorted = True
    TabOrder = 4
    OnClick = FolderListBoxClick
  end
  object BackBtn: TTranslateBitBtn
    Left = 208
    Top = 327
    Width = 75
    Height = 33
    Caption = '< Previous'
    TabOrder = 5
    OnClick = BackBtnClick
    GLID = 4
  end
  object ProceedBtn: TTranslateBitBtn
    Left = 288
    Top = 327
    Width = 75
    Height = 33
    Caption = 'Next >'
    Default = True
    TabOrder = 6
    OnClick = ProceedBtnClick
    GLID = 5
  end
  object CancelBtn: TTranslateBitBtn
    Left = 368
    Top = 327
    Width = 89
    Height = 33
    Cancel = True
    Caption = 'Cancel'
    TabOrder = 7
    OnClick = CancelBtnClick
    GLID = 6
  end
end
