object InternetDLFrm: TInternetDLFrm
  Left = 320
  Top = 178
  BorderIcons = []
  BorderStyle = bsDialog
  Caption = 'Internet Download '
  ClientHeight = 80
  ClientWidth = 459
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -13
  Font.Name = 'Arial'
  FormStyle = fsStayOnTop
  Position = poScreenCenter
  OnShow = FormShow
  OnHide = FormHide
  object FileNameLabel: TLabel
    Left = 16
    Top = 8
    Width = 233
    Height = 20
    Caption = 'Internet Dowload of %s is in Progress...'
  end
  object DLProgress: TGauge
    Left = 16
    Top = 32
    Width = 425
    Height = 17
    Progress = 0
  end
  object StaticText1: TLabel
    Left = 16
    Top = 56
    Width = 71
    Height = 20
    Caption = 'Please wait'
  end
  object ElasticForm1: TElasticForm
    DesignScreenWidth = 1024
    DesignScreenHeight = 768
    DesignPixelsPerInch = 120
    DesignFormWidth = 467
    DesignFormHeight = 113
    DesignFormClientWidth = 459
    DesignFormClientHeight = 80
    DesignFormLeft = 320
    DesignFormTop = 178
  end
end
